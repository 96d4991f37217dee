#include "compose/basicTokenizer.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "compose/CatalogBuilder.h"
#include "compose/ProgramRecords.h"
#include "support/textutil.h"
#include "disk/zarnlib.h"
#include "disk/programRecord.h"
#include "handlers/zarnHandler_basic.h"

namespace {

constexpr std::size_t kMaxLineBytes = kSectorSize - 2;  // between the control byte and the terminator
constexpr std::size_t kMaxNumberDigits = 4;
// Text bytes from 0x80 up that a record can hold as characters: 0xFD and 0xFE
// end the record and 0xFF starts a line number.
constexpr Byte kLastTextByte = 0xFC;
// HEX( takes hexadecimal digits up to its closing parenthesis: letters there
// ("HEX(DA)") are digits, never keywords.
constexpr Byte kHexLiteralToken = 0xD2;

// Token texts that are just as often ordinary program text: "P", "G", "#" and
// "$" (variables, file numbers, string variables) and "R ", "D " (a one-letter
// variable before a blank). They stay characters and their codes are never made.
constexpr Byte kPlainTexts[] = {0xB6, 0xB7, 0xD7, 0xD9, 0xDB, 0xEA};

struct Keyword {
    std::string_view text;
    Byte code;
};

// The spellings that ordinary text is matched against, longest first: each
// keyword text, and a text that ends in a blank also without it ("PRINTX" is
// PRINT and X, as the machine reads it). A text at two codes (PLOT, COS(,
// SIN(, TAN() is made with the lower code.
const std::vector<Keyword>& keywords() {
    static const std::vector<Keyword> list = [] {
        std::vector<Keyword> found;
        const auto add = [&](std::string_view text, Byte code) {
            if (std::ranges::any_of(found, [&](const Keyword& k) { return k.text == text; })) return;
            found.push_back({text, code});
        };
        for (unsigned code = 0x80; code <= 0xFF; ++code) {
            const std::string_view text = token[code];
            if (text.empty() || std::ranges::find(kPlainTexts, code) != std::end(kPlainTexts)) continue;
            add(text, static_cast<Byte>(code));
        }
        for (unsigned code = 0x80; code <= 0xFF; ++code) {
            const std::string_view text = token[code];
            if (text.size() < 2 || !text.ends_with(' ') || std::ranges::find(kPlainTexts, code) != std::end(kPlainTexts)) {
                continue;
            }
            add(text.substr(0, text.size() - 1), static_cast<Byte>(code));
        }
        std::ranges::stable_sort(found, [](const Keyword& a, const Keyword& b) { return a.text.size() > b.text.size(); });
        return found;
    }();
    return list;
}

// The keyword the ordinary text at the start of `text` spells, longest first.
// The image mark "%" counts only where a statement begins.
std::optional<Keyword> keywordAt(std::string_view text, bool statementStart) {
    for (const Keyword& k : keywords()) {
        if (k.code == kImageToken && !statementStart) continue;
        if (text.starts_with(k.text)) return k;
    }
    return std::nullopt;
}

constexpr const char* kNumberBytesNeeded =
    "a line-number token \\FF takes the two bytes of its number, each written as \\XX";

[[noreturn]] void refuse(std::string_view reason, std::string_view sourceLine) {
    throw BasicSourceError(std::string(reason) + ": " + shownExcerpt(sourceLine));
}

// A line's text after its number, read one piece at a time. What a piece of
// text stands for depends on the bytes before it in the line: keywords are
// made only in ordinary program text (the lister's states), outside HEX(...)
// digits, and the image mark only where a statement begins; a line-number
// token 0xFF takes the next two bytes as its number.
class LineTextReader {
public:
    struct Piece {
        Byte byte;
        std::size_t length;  // characters of the text
    };

    // The byte that the text at the start of `text` stands for here. Text that
    // cannot be stored throws BasicSourceError with the reason alone.
    Piece read(std::string_view text) const {
        const auto c = static_cast<Byte>(text[0]);
        if (const std::optional<Byte> escaped = escapedByteAt(text)) {
            if (*escaped == kEndOfLine) throw BasicSourceError("a carriage return cannot stand inside a line");
            if (*escaped == kBodyTerminator || *escaped == kTrailerTerminator) {
                throw BasicSourceError(sfmt("the byte %s ends a record and cannot stand inside a line",
                                            escapeByte(*escaped).c_str()));
            }
            return {*escaped, 3};
        }
        if (numberBytes_ > 0) throw BasicSourceError(kNumberBytesNeeded);
        if (state_ == ST_ATOMIC && !hexLiteral_) {
            if (const std::optional<Keyword> keyword = keywordAt(text, statementStart_)) {
                return {keyword->code, keyword->text.size()};
            }
        }
        if (c == kEndOfLine) throw BasicSourceError("a carriage return cannot stand inside a line");
        if (c > kLastTextByte) {
            throw BasicSourceError(
                sfmt("the character %s cannot be stored in a line", shownText(latin1ToUtf8(text.substr(0, 1))).c_str()));
        }
        if (c >= 0x80 && state_ == ST_ATOMIC) {
            throw BasicSourceError(sfmt("the character %s can stand only in a string, a remark or an image statement",
                                        shownText(latin1ToUtf8(text.substr(0, 1))).c_str()));
        }
        return {c, 1};
    }

    void advance(Byte b) {
        if (numberBytes_ > 0) {
            --numberBytes_;
            return;
        }
        if (b == kLineNumberToken) {
            numberBytes_ = 2;
            statementStart_ = false;
            return;
        }
        state_ = listerStateAfter(state_, b);
        if (state_ == ST_ATOMIC && b == kHexLiteralToken) {
            hexLiteral_ = true;
        } else if (hexLiteral_ && b == ')') {
            hexLiteral_ = false;
        }
        if (state_ == ST_ATOMIC && b == ':') {
            statementStart_ = true;
        } else if (b != ' ') {
            statementStart_ = false;
        }
    }

    // True while a line-number token still waits for its bytes.
    bool inLineNumber() const { return numberBytes_ > 0; }

private:
    int state_ = ST_ATOMIC;
    bool statementStart_ = true;
    bool hexLiteral_ = false;
    int numberBytes_ = 0;
};

// The line text after the line number, as the lister's states read it back.
void tokenizeText(std::string_view text, std::string_view sourceLine, std::vector<Byte>& out) {
    LineTextReader reader;
    for (std::size_t pos = 0; pos < text.size();) {
        LineTextReader::Piece piece{};
        try {
            piece = reader.read(text.substr(pos));
        } catch (const BasicSourceError& refused) {
            refuse(refused.reason(), sourceLine);
        }
        out.push_back(piece.byte);
        reader.advance(piece.byte);
        pos += piece.length;
    }
    if (reader.inLineNumber()) refuse(kNumberBytesNeeded, sourceLine);
}

// The source text of one stored line's text (after its number) that
// `tokenizeText` reads back as the same bytes. Each byte is written as the
// lister shows it where that reads back as this byte alone, given the text
// that follows as the lister shows it; otherwise it is written "\XX". Writing
// a later byte escaped never changes what an earlier piece reads as: an
// escape begins with a backslash, which no keyword holds and which is no
// hexadecimal digit.
std::string sourceOfText(std::span<const Byte> text) {
    // The pieces as the lister shows them, with the bytes that are never
    // written so already escaped: a line-number token and its two bytes, a
    // line feed, which would end the host text's line, and a digit right after
    // the line number, which would lengthen the number.
    std::vector<std::string> pieces;
    std::vector<bool> fixed;
    int state = ST_ATOMIC;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Byte b = text[i];
        if (b == kLineNumberToken) {
            for (std::size_t k = i; k < std::min(i + 3, text.size()); ++k) {
                pieces.push_back(escapeByte(text[k]));
                fixed.push_back(true);
            }
            i += 2;
            continue;
        }
        const bool forced = b == '\n' || (i == 0 && b >= '0' && b <= '9');
        pieces.push_back(forced ? escapeByte(b) : listedText(state, b));
        fixed.push_back(forced);
        state = listerStateAfter(state, b);
    }
    std::string shown;
    std::vector<std::size_t> offsets;
    for (const std::string& piece : pieces) {
        offsets.push_back(shown.size());
        shown += piece;
    }

    std::string source;
    LineTextReader reader;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!fixed[i]) {
            bool readsBack = false;
            try {
                const LineTextReader::Piece read = reader.read(std::string_view(shown).substr(offsets[i]));
                readsBack = read.byte == text[i] && read.length == pieces[i].size();
            } catch (const BasicSourceError&) {
            }
            if (!readsBack) pieces[i] = escapeByte(text[i]);
        }
        source += pieces[i];
        reader.advance(text[i]);
    }
    return source;
}

// A source line's number and its bytes as tokenizeBasicLine gives them.
struct TokenizedLine {
    int number;
    std::vector<Byte> bytes;
};

TokenizedLine tokenizedLine(std::string_view sourceLine) {
    const std::optional<std::string> latin1 = utf8ToLatin1(sourceLine);
    if (!latin1) refuse("a character outside Latin-1 cannot be stored", sourceLine);
    const std::string_view line = *latin1;

    const std::size_t numberStart = std::min(line.find_first_not_of(' '), line.size());
    const std::size_t numberEnd = std::min(line.find_first_not_of("0123456789", numberStart), line.size());
    if (numberEnd == numberStart) refuse("a line must begin with its line number", sourceLine);
    // Leading zeros are allowed; the number itself has at most four digits.
    const std::size_t significant =
        std::min(line.find_first_not_of('0', numberStart), numberEnd - 1);
    if (numberEnd - significant > kMaxNumberDigits) refuse("a line number has at most four digits", sourceLine);
    const int number = *decimalValue(line.substr(significant, numberEnd - significant));

    std::vector<Byte> text;
    tokenizeText(line.substr(numberEnd), sourceLine, text);
    // Leading blanks stay in front of the line-number token, as records allow.
    std::vector<Byte> out(numberStart, ' ');
    const Bytes stored = programLine(number, text);
    out.insert(out.end(), stored.begin(), stored.end());
    if (out.size() > kMaxLineBytes) {
        refuse(sfmt("the line takes %zu bytes, more than the %zu of one record", out.size(), kMaxLineBytes),
               sourceLine);
    }
    return {number, std::move(out)};
}

}  // namespace

std::vector<Byte> tokenizeBasicLine(std::string_view sourceLine) { return tokenizedLine(sourceLine).bytes; }

std::vector<Sector> tokenizeProgram(std::string_view fileName, std::string_view source) {
    const std::optional<std::string> name = utf8ToLatin1(fileName);
    if (!name || name->size() > 8) {
        throw BasicSourceError("a program file name has at most 8 Latin-1 characters: " + std::string(fileName));
    }
    std::vector<Sector> records = {programHeaderRecord(*name)};

    // The lines in line-number order; a number given twice is refused.
    struct SourceLine {
        int number;
        std::size_t sourceLine;
        std::vector<Byte> bytes;
    };
    std::vector<SourceLine> lines;
    std::size_t sourceLine = 0;
    for (std::size_t start = 0; start <= source.size();) {
        const std::size_t end = std::min(source.find('\n', start), source.size());
        std::string_view text = source.substr(start, end - start);
        start = end + 1;
        ++sourceLine;
        if (text.ends_with('\r')) text.remove_suffix(1);
        if (text.find_first_not_of(' ') == std::string_view::npos) continue;
        try {
            TokenizedLine tokenized = tokenizedLine(text);
            lines.push_back({tokenized.number, sourceLine, std::move(tokenized.bytes)});
        } catch (const BasicSourceError& e) {
            throw BasicSourceError(e.what(), sourceLine);
        }
    }
    std::ranges::stable_sort(lines, {}, &SourceLine::number);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].number != lines[i - 1].number) continue;
        // The sort is stable: the earlier source line comes first.
        const SourceLine& earlier = lines[i - 1];
        const SourceLine& later = lines[i];
        throw BasicSourceError(sfmt("line number %d is given twice (first on source line %zu)", later.number,
                                    earlier.sourceLine),
                               later.sourceLine);
    }

    // Each body record takes whole lines while they fit before its terminator.
    std::vector<Bytes> pending;
    std::size_t used = 1;  // the control byte
    for (const SourceLine& line : lines) {
        if (used + line.bytes.size() + 1 > kSectorSize) {
            records.push_back(programBodyRecord(pending));
            pending.clear();
            used = 1;
        }
        pending.push_back(line.bytes);
        used += line.bytes.size();
    }
    if (!pending.empty()) records.push_back(programBodyRecord(pending));
    records.push_back(programTrailerRecord({}));
    return records;
}

std::vector<std::string> programRecordSource(SectorView record, long secnum) {
    if ((record[0] & (kDataBit | kHeaderBit)) != 0) return listProgramRecord(record, secnum);
    std::vector<std::string> lines;
    for (const std::span<const Byte> line : programRecordLines(record)) {
        std::size_t token = 0;  // the line-number token, after the leading blanks
        while (token < line.size() && line[token] == ' ') ++token;
        // Only a line laid out as tokenizeBasicLine lays it out has a source form.
        if (token + 2 >= line.size() || line[token] != kLineNumberToken || !valid_bcd_byte(line[token + 1]) ||
            !valid_bcd_byte(line[token + 2])) {
            lines.push_back(listProgramLine(line));
            continue;
        }
        lines.push_back(std::string(token, ' ') + std::to_string(lineNumberValue(line[token + 1], line[token + 2])) +
                        sourceOfText(line.subspan(token + 3)));
    }
    return lines;
}

Sector programControlRecord(unsigned used, bool triByte) {
    return ControlRecord{kTrailerControl, used}.encode(triByte ? IndexStyle::TriByte : IndexStyle::Old);
}
