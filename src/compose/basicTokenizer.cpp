#include "compose/basicTokenizer.h"

#include <algorithm>
#include <optional>
#include <string>

#include "disk/ZarnFilename.h"
#include "disk/textutil.h"
#include "disk/zarnlib.h"
#include "handlers/programRecord.h"
#include "handlers/zarnHandler_basic.h"

namespace {

constexpr std::size_t kNameOffset = 1;
constexpr std::size_t kNameEnd = 9;
constexpr std::size_t kMaxLineBytes = kSectorSize - 2;  // between the control byte and the terminator
constexpr std::size_t kMaxNumberDigits = 4;
// Text bytes from 0x80 up that a record can hold: 0xFD and 0xFE end the record
// and 0xFF starts a line number.
constexpr Byte kLastTextByte = 0xFC;

// Token texts that are just as often ordinary program text: "P", "G", "#" and
// "$" (variables, file numbers, string variables) and "R ", "D " (a one-letter
// variable before a blank). They stay characters and their codes are never made.
constexpr Byte kPlainTexts[] = {0xB6, 0xB7, 0xD7, 0xD9, 0xDB, 0xEA};

struct Keyword {
    std::string_view text;
    Byte code;
};

// The keyword texts that ordinary text is matched against, longest first. A
// text at two codes (PLOT, COS(, SIN(, TAN() is made with the lower code.
const std::vector<Keyword>& keywords() {
    static const std::vector<Keyword> list = [] {
        std::vector<Keyword> found;
        for (unsigned code = 0x80; code <= 0xFF; ++code) {
            const std::string_view text = token[code];
            if (text.empty() || std::ranges::find(kPlainTexts, code) != std::end(kPlainTexts)) continue;
            if (std::ranges::any_of(found, [&](const Keyword& k) { return k.text == text; })) continue;
            found.push_back({text, static_cast<Byte>(code)});
        }
        std::ranges::stable_sort(found, [](const Keyword& a, const Keyword& b) { return a.text.size() > b.text.size(); });
        return found;
    }();
    return list;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte written as "\XX" at the start of `text`, when the lister would show
// that byte in exactly this form in `state`.
std::optional<Byte> escapedByte(std::string_view text, int state) {
    if (text.size() < 3 || text[0] != '\\') return std::nullopt;
    const int high = hexDigit(text[1]);
    const int low = hexDigit(text[2]);
    if (high < 0 || low < 0) return std::nullopt;
    const auto value = static_cast<Byte>(16 * high + low);
    if (value < 0x80 || value > kLastTextByte || !listerEscapes(state, value)) return std::nullopt;
    return value;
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

[[noreturn]] void refuse(std::string_view reason, std::string_view sourceLine) {
    throw BasicSourceError(std::string(reason) + ": " + std::string(sourceLine));
}

// The line text after the line number, as the lister's states read it back.
void tokenizeText(std::string_view text, std::string_view sourceLine, std::vector<Byte>& out) {
    int state = ST_ATOMIC;
    bool statementStart = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Byte b = 0;
        std::size_t consumed = 1;
        const auto c = static_cast<Byte>(text[pos]);
        if (const std::optional<Byte> escaped = escapedByte(text.substr(pos), state)) {
            b = *escaped;
            consumed = 3;
        } else if (const std::optional<Keyword> keyword =
                       state == ST_ATOMIC ? keywordAt(text.substr(pos), statementStart) : std::nullopt) {
            b = keyword->code;
            consumed = keyword->text.size();
        } else if (c == kEndOfLine) {
            refuse("a carriage return cannot stand inside a line", sourceLine);
        } else if (c > kLastTextByte) {
            refuse(sfmt("the character %s cannot be stored in a line", latin1ToUtf8(text.substr(pos, 1))),
                   sourceLine);
        } else if (c >= 0x80 && state == ST_ATOMIC) {
            refuse(sfmt("the character %s can stand only in a string, a remark or an image statement",
                        latin1ToUtf8(text.substr(pos, 1))),
                   sourceLine);
        } else {
            b = c;
        }
        out.push_back(b);
        pos += consumed;
        state = listerStateAfter(state, b);
        if (state == ST_ATOMIC && b == ':') {
            statementStart = true;
        } else if (b != ' ') {
            statementStart = false;
        }
    }
}

}  // namespace

std::vector<Byte> tokenizeBasicLine(std::string_view sourceLine) {
    const std::optional<std::string> latin1 = utf8ToLatin1(sourceLine);
    if (!latin1) refuse("a character outside Latin-1 cannot be stored", sourceLine);
    const std::string_view line = *latin1;

    const std::size_t numberStart = std::min(line.find_first_not_of(' '), line.size());
    const std::size_t numberEnd = std::min(line.find_first_not_of("0123456789", numberStart), line.size());
    if (numberEnd == numberStart) refuse("a line must begin with its line number", sourceLine);
    if (numberEnd - numberStart > kMaxNumberDigits) refuse("a line number has at most four digits", sourceLine);

    // Leading blanks stay in front of the line-number token, as records allow.
    std::vector<Byte> out(numberStart, ' ');
    std::string digits(kMaxNumberDigits - (numberEnd - numberStart), '0');
    digits += line.substr(numberStart, numberEnd - numberStart);
    out.push_back(kLineNumberToken);
    out.push_back(static_cast<Byte>(16 * (digits[0] - '0') + (digits[1] - '0')));
    out.push_back(static_cast<Byte>(16 * (digits[2] - '0') + (digits[3] - '0')));
    tokenizeText(line.substr(numberEnd), sourceLine, out);
    out.insert(out.end(), {kEndOfLine, 0x00, 0x00});
    if (out.size() > kMaxLineBytes) {
        refuse(sfmt("the line takes %zu bytes, more than the %zu of one record", out.size(), kMaxLineBytes),
               sourceLine);
    }
    return out;
}

std::vector<Sector> tokenizeProgram(std::string_view fileName, std::string_view source) {
    const std::optional<std::string> name = utf8ToLatin1(fileName);
    if (!name || name->size() > 8) {
        throw BasicSourceError("a program file name has at most 8 Latin-1 characters: " + std::string(fileName));
    }
    std::vector<Sector> records;
    Sector header{};
    header[0] = kHeaderControl;
    const std::string padded = padName(*name);
    std::copy(padded.begin(), padded.end(), header.begin() + kNameOffset);
    header[kNameEnd] = kBodyTerminator;
    records.push_back(header);

    Sector body{};
    body[0] = kBodyControl;
    std::size_t filled = 1;  // bytes of the body record in use, control byte included
    const auto closeBody = [&] {
        body[filled] = kBodyTerminator;
        records.push_back(body);
        body = Sector{};
        body[0] = kBodyControl;
        filled = 1;
    };
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start <= source.size();) {
        const std::size_t end = std::min(source.find('\n', start), source.size());
        std::string_view text = source.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (text.ends_with('\r')) text.remove_suffix(1);
        if (text.find_first_not_of(' ') == std::string_view::npos) continue;
        std::vector<Byte> bytes;
        try {
            bytes = tokenizeBasicLine(text);
        } catch (const BasicSourceError& e) {
            throw BasicSourceError(sfmt("source line %zu: %s", lineNumber, e.what()));
        }
        if (filled + bytes.size() + 1 > kSectorSize) closeBody();
        std::ranges::copy(bytes, body.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += bytes.size();
    }
    if (filled > 1) closeBody();

    Sector trailer{};
    trailer[0] = kTrailerControl;
    trailer[1] = kTrailerTerminator;
    records.push_back(trailer);
    return records;
}

Sector programControlRecord(unsigned used, bool triByte) {
    if (used > (triByte ? 0xFFFFFFu : 0xFFFFu)) {
        throw std::invalid_argument(sfmt("a used count of %u does not fit the control record", used));
    }
    Sector record{};
    record[0] = kTrailerControl;
    if (triByte) {
        std::ranges::copy(intToBytes3(used), record.begin() + 1);
    } else {
        std::ranges::copy(intToBytes2(used), record.begin() + 1);
    }
    return record;
}
