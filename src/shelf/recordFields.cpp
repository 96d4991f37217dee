/*
 * Turns image, platter and file facts into ordered lists of named fields and writes them as JSON
 * lines or CSV rows. Text is escaped as each format needs, and bytes that are not UTF-8 become
 * U+FFFD. Each row carries a PathSlot, written as the bare kPathSlot byte, and placePath later
 * swaps every such byte for the escaped path. Fields hold views and pointers into the facts and
 * into fileFields' scratch, so those must outlive every write that reads the fields.
 */
#include "shelf/recordFields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "support/textutil.h"

namespace {

std::string_view checkWord(bool problems) { return problems ? "problems" : "ok"; }

void appendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    // 24 bytes hold any int64, which needs at most 20 characters with its sign.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    // Leads 0xC2 to 0xDF start two-byte sequences, 0xE0 to 0xEF three-byte ones and 0xF0 to 0xF4
    // four-byte ones. 0x80 to 0xC1 and 0xF5 up never lead, so they give 0 at once; isValidUtf8
    // checks the rest of the sequence.
    std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || text.size() < length) return 0;
    return isValidUtf8(text.substr(0, length)) ? length : 0;
}

// The text with every byte that is not UTF-8 replaced by U+FFFD.
void appendValidUtf8(std::string& out, std::string_view text) {
    // run is where the bytes not yet copied begin, and good bytes are copied a run at a time when
    // a bad byte or the end is reached. Example: a, 0xFF, b gives a, U+FFFD, b. Each bad byte is
    // replaced on its own, so two bad bytes give two U+FFFD.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text.substr(i));
        if (length != 0) {
            i += length;
            continue;
        }
        out += text.substr(run, i - run);
        out += "\xEF\xBF\xBD";
        run = ++i;
    }
    out += text.substr(run);
}

// Quoted when it holds a comma, a quote, a line break or another control
// character; a quote inside is doubled.
void appendCsvField(std::string& out, std::string_view text) {
    // Bytes from 0x80 up do not force quotes; only the comma, the quote and control bytes, 0x7F
    // included, do.
    const bool plain = std::ranges::none_of(text, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return c == ',' || c == '"' || b < 0x20 || b == 0x7F;
    });
    if (plain) {
        appendValidUtf8(out, text);
        return;
    }
    out += '"';
    std::size_t from = 0;
    // Each quote is copied with the text before it and then written once more, so ab"c comes out
    // as "ab""c".
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', from)) {
        appendValidUtf8(out, text.substr(from, quote + 1 - from));
        out += '"';
        from = quote + 1;
    }
    appendValidUtf8(out, text.substr(from));
    out += '"';
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    // ["a", "b"] gives a, a line break, then b; in a CSV row that break makes appendCsvField quote
    // the field.
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The bytes that stand in a JSON string as they are: printable ASCII but the
// quote and the backslash.
constexpr std::array<bool, 256> kPlainJsonBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

// True when one of the eight bytes of `word` does not stand in a JSON string
// as it is: below 0x20, from 0x7F up, a quote or a backslash.
bool hasJsonSpecialByte(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    // Each test marks a byte in its high bit, so eight bytes are tested in a few operations.
    const auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // Subtracting 0x20 from a byte below 0x20 borrows into its high bit, and ~word keeps that mark
    // only where the byte's own high bit was clear.
    const std::uint64_t below = (word - kOnes * 0x20) & ~word;  // bytes below 0x20 (or from 0x80)
    // Adding 1 sets the high bit of a byte from 0x7F up.
    const std::uint64_t fromDelete = (word + kOnes * 0x01) & kHighs;  // bytes from 0x7F (or from 0x80)
    // word itself marks bytes from 0x80 up, and hasZeroByte of each xor finds a byte equal to the
    // quote or the backslash. A borrow or carry that spills into the next byte comes only from a
    // byte that is already special, so it can add a mark only when the answer is already yes.
    return ((below | fromDelete | word) & kHighs) != 0 || hasZeroByte(word ^ (kOnes * '"')) != 0 ||
           hasZeroByte(word ^ (kOnes * '\\')) != 0;
}

}  // namespace

void imageFields(const ImageFacts& image, Fields& fields) {
    const bool known = !image.error;
    const auto ifKnown = [&](FieldValue value) { return known ? value : FieldValue(Null{}); };
    // This order is the column order of CSV rows and of their header. When the image could not be
    // read, the facts that reading gives are null, while bytes, sha256 and error stay.
    fields.assign({
        {"kind", std::string_view("image")},
        {"path", PathSlot{}},
        {"bytes", static_cast<std::int64_t>(image.bytes)},
        {"sha256", std::string_view(image.sha256)},
        {"platters", ifKnown(std::int64_t{image.platters})},
        {"sectors_per_platter", ifKnown(std::int64_t{image.sectorsPerPlatter})},
        {"media", ifKnown(std::string_view(image.media))},
        {"label", ifKnown(std::string_view(image.label))},
        {"write_protected", ifKnown(image.writeProtected)},
        {"error", image.error ? FieldValue(std::string_view(*image.error)) : FieldValue(Null{})},
    });
}

void platterFields(const PlatterFacts& platter, Fields& fields) {
    // Without a catalog the platter's own facts are null, and files and free_sectors are also null
    // when absent. Platters are shown from 1, so platter 0 is written as 1.
    const bool known = platter.catalog;
    const auto ifKnown = [&](FieldValue value) { return known ? value : FieldValue(Null{}); };
    const auto optional = [&](const std::optional<int>& value) {
        return known && value ? FieldValue(std::int64_t{*value}) : FieldValue(Null{});
    };
    fields.assign({
        {"kind", std::string_view("platter")},
        {"path", PathSlot{}},
        {"platter", std::int64_t{platter.platter + 1}},
        {"catalog", platter.catalog},
        {"index", ifKnown(std::string_view(platter.index))},
        {"index_sectors", ifKnown(std::int64_t{platter.indexSectors})},
        {"current_end", ifKnown(std::int64_t{platter.currentEnd})},
        {"end_of_area", ifKnown(std::int64_t{platter.endOfArea})},
        {"files", optional(platter.files)},
        {"free_sectors", optional(platter.freeSectors)},
        {"check", ifKnown(checkWord(platter.problems))},
        {"messages", ifKnown(&platter.messages)},
    });
}

void fileFields(const FileFacts& file, std::string& scratch, Fields& fields) {
    // name_hex views scratch, so a caller that reuses scratch for the next file must write the
    // previous fields first.
    scratch = hexBytes(file.nameBytes);
    const auto optionalText = [](const std::optional<std::string>& value) {
        return value ? FieldValue(std::string_view(*value)) : FieldValue(Null{});
    };
    fields.assign({
        {"kind", std::string_view("file")},
        {"path", PathSlot{}},
        {"platter", std::int64_t{file.platter + 1}},
        {"name", std::string_view(file.name)},
        {"name_hex", std::string_view(scratch)},
        {"type", std::string_view(file.type)},
        {"state", std::string_view(file.state)},
        {"format", std::string_view(file.format)},
        {"start", std::int64_t{file.start}},
        {"end", std::int64_t{file.end}},
        {"used", std::int64_t{file.used}},
        {"free", std::int64_t{file.free}},
        {"check", checkWord(file.problems)},
        {"messages", &file.messages},
        {"sha256", optionalText(file.sha256)},
        {"text_sha256", optionalText(file.textSha256)},
        {"lines", file.lines ? FieldValue(std::int64_t{*file.lines}) : FieldValue(Null{})},
    });
}

void appendJsonString(std::string& out, std::string_view text) {
    // The reserve covers the text unescaped plus the two quotes; escapes can only make the result
    // longer.
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    // Runs of characters that stand as they are go in whole: output is long.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Eight bytes are skipped at once when none needs escaping. memcpy reads them whatever
        // their alignment, and byte order does not matter because the test treats every byte
        // alike.
        if (text.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (!hasJsonSpecialByte(word)) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (kPlainJsonBytes[c]) {
            ++i;
            continue;
        }
        // A whole valid UTF-8 sequence stays as it is, since a JSON string may hold it.
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text.substr(i));
            if (length != 0) {
                i += length;
                continue;
            }
        }
        out += text.substr(run, i - run);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c >= 0x80) {
                    out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
                } else {
                    out += "\\u00";
                    appendHexByte(out, c);
                }
        }
        run = ++i;
    }
    out += text.substr(run);
    out += '"';
}

void appendJsonLine(std::string& out, const Fields& fields) {
    out += '{';
    bool first = true;
    for (const Field& field : fields) {
        if (!first) out += ',';
        first = false;
        // Field names are the program's own words, which need no escape.
        out += '"';
        out += field.name;
        out += "\":";
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, Null>) {
                    out += "null";
                } else if constexpr (std::is_same_v<T, bool>) {
                    out += value ? "true" : "false";
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    appendNumber(out, value);
                } else if constexpr (std::is_same_v<T, std::string_view>) {
                    appendJsonString(out, value);
                } else if constexpr (std::is_same_v<T, PathSlot>) {
                    // The slot byte is written bare; placePath later puts the path there, quoted
                    // and escaped as the format needs.
                    out += kPathSlot;
                } else {
                    // The last alternative points to a list of lines, written as an array of
                    // strings.
                    out += '[';
                    for (std::size_t i = 0; i < value->size(); ++i) {
                        if (i > 0) out += ',';
                        appendJsonString(out, (*value)[i]);
                    }
                    out += ']';
                }
            },
            field.value);
    }
    out += "}\n";
}

void appendCsvRow(std::string& out, const Fields& fields, bool header) {
    bool first = true;
    for (const Field& field : fields) {
        if (!first) out += ',';
        first = false;
        if (header) {
            appendCsvField(out, field.name);
            continue;
        }
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                // A null value leaves the field empty between its commas.
                if constexpr (std::is_same_v<T, Null>) {
                } else if constexpr (std::is_same_v<T, bool>) {
                    out += value ? "true" : "false";
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    appendNumber(out, value);
                } else if constexpr (std::is_same_v<T, std::string_view>) {
                    appendCsvField(out, value);
                } else if constexpr (std::is_same_v<T, PathSlot>) {
                    out += kPathSlot;
                } else {
                    // A list of lines becomes one field with line breaks inside, which
                    // appendCsvField then quotes.
                    appendCsvField(out, joinedLines(*value));
                }
            },
            field.value);
    }
    out += "\r\n";
}

std::string placePath(std::string_view text, std::string_view path, RecordFormat format) {
    std::string written;
    // The path is escaped once for the format, and that same text goes into every slot.
    format == RecordFormat::jsonl ? appendJsonString(written, path) : appendCsvField(written, path);
    // The slots are found by memchr, which looks at many bytes a step.
    std::vector<std::size_t> slots;
    for (std::size_t slot = text.find(kPathSlot); slot != std::string_view::npos; slot = text.find(kPathSlot, slot + 1)) {
        slots.push_back(slot);
    }
    std::string placed;
    // Each slot byte gives way to the whole written path, so this reserves one byte per slot more
    // than needed.
    placed.reserve(text.size() + slots.size() * written.size());
    std::size_t from = 0;
    for (const std::size_t slot : slots) {
        placed.append(text.substr(from, slot - from));
        placed += written;
        // The slot is one byte, so copying resumes right after it.
        from = slot + 1;
    }
    placed.append(text.substr(from));
    return placed;
}
