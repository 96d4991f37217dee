#include "compose/basicTokenizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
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
// The longest line that the machine takes as typed.
constexpr std::size_t kMachineLineLength = 192;
// Text bytes from 0x80 up that a record can hold as characters: 0xFD and 0xFE
// end the record and 0xFF starts a line number.
constexpr Byte kLastTextByte = 0xFC;
// HEX( takes hexadecimal digits up to its closing parenthesis: letters there
// ("HEX(DA)") are digits, never keywords.
constexpr Byte kHexLiteralToken = 0xD2;

// The statements whose line number the machine stores as a reference (0xFF
// and packed BCD): GOTO, GOSUB, THEN, ELSE, RESTORE and PRINTUSING; after
// ON ... GOTO and ON ... GOSUB every number of the list.
constexpr Byte kGotoToken = 0x9C;
constexpr Byte kGosubToken = 0x9A;
constexpr Byte kOnToken = 0x94;
constexpr Byte kReferenceTokens[] = {kGotoToken, kGosubToken, 0xB1, 0xF2, 0xA3, 0xA7};

// The LISTD layout: the prefix of a statement after a colon, the indent of a
// wrapped piece, and the width at which the lister's listd wraps.
constexpr std::string_view kStatementPrefix = "   : ";
constexpr std::string_view kWrapIndent = "     ";
constexpr std::size_t kListdWidth = 78;

// Token texts that are just as often ordinary program text: "P", "G", "#" and
// "$" (variables, file numbers, string variables) and "R ", "D " (a one-letter
// variable before a blank). They stay characters and their codes are never made.
constexpr Byte kPlainTexts[] = {0xB6, 0xB7, 0xD7, 0xD9, 0xDB, 0xEA};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool isLetter(char c) { return isLowerLetter(c) || (c >= 'A' && c <= 'Z'); }

struct Keyword {
    std::string_view text;
    Byte code;
};

// The spellings that ordinary text is matched against, by their first
// character and longest first: each keyword text, and a text that ends in a
// blank also without it ("PRINTX" is PRINT and X, as the machine reads it). A
// text at two codes (PLOT, COS(, SIN(, TAN() is made with the lower code.
using KeywordTable = std::array<std::vector<Keyword>, 256>;

const KeywordTable& keywords() {
    static const KeywordTable table = [] {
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
        KeywordTable byFirst;
        for (const Keyword& k : found) byFirst[static_cast<Byte>(k.text.front())].push_back(k);
        return byFirst;
    }();
    return table;
}

// The characters that stand for themselves wherever they stand, whatever
// follows, while no line-number token waits for its bytes: below 0x80, no
// keyword begins with them, and they are no digit, backslash or carriage
// return. Most of a line's characters are such.
const std::array<bool, 256>& selfStanding() {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> plain{};
        for (unsigned c = 0; c < 0x80; ++c) {
            plain[c] = keywords()[c].empty() && !isDigit(static_cast<char>(c)) && c != '\\' && c != kEndOfLine;
        }
        return plain;
    }();
    return table;
}

// The keyword the ordinary text at the start of `text` spells, longest first.
// The image mark "%" counts only where a statement begins.
std::optional<Keyword> keywordAt(std::string_view text, bool statementStart) {
    // The table's keywords all begin with the text's first character: most
    // are told apart by the second, without a call to compare the rest.
    const char second = text.size() > 1 ? text[1] : '\0';
    for (const Keyword& k : keywords()[static_cast<Byte>(text.front())]) {
        if (k.code == kImageToken && !statementStart) continue;
        if (k.text.size() > 1 && k.text[1] != second) continue;
        if (text.starts_with(k.text)) return k;
    }
    return std::nullopt;
}

constexpr const char* kNumberBytesNeeded =
    "a line-number token \\FF takes the two bytes of its number, each written as \\XX";
constexpr const char* kNumberTooLong = "a line number has at most four digits";

[[noreturn]] void refuse(std::string_view reason, std::string_view sourceLine) {
    throw BasicSourceError(std::string(reason) + ": " + shownExcerpt(sourceLine));
}

// The value of a run of digits that names a line: leading zeros are allowed,
// the number itself has at most four digits. None for a longer number.
std::optional<int> lineNumberOf(std::string_view digits) {
    const std::size_t significant = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    if (digits.size() - significant > kMaxNumberDigits) return std::nullopt;
    return *decimalValue(digits.substr(significant));
}

Byte bcdByte(int tens, int units) { return static_cast<Byte>((tens << 4) | units); }

// A line's text after its number, read one piece at a time. What a piece of
// text stands for depends on the bytes before it in the line: keywords are
// made only in ordinary program text (the lister's states), outside HEX(...)
// digits, and the image mark only where a statement begins; digits where a
// statement names a line become a line-number reference; a line-number token
// 0xFF takes the next two bytes as its number.
class LineTextReader {
public:
    struct Piece {
        std::array<Byte, 3> bytes{};
        std::size_t count = 1;   // bytes stored: one, or three for a line-number reference
        std::size_t length = 0;  // characters of the text

        std::span<const Byte> stored() const { return {bytes.data(), count}; }
    };

    // The bytes that the text at the start of `text` stands for here. Text
    // that cannot be stored throws BasicSourceError with the reason alone.
    Piece read(std::string_view text) const {
        const auto c = static_cast<Byte>(text[0]);
        if (selfStanding()[c] && numberBytes_ == 0) return single(c, 1);
        if (const std::optional<Byte> escaped = escapedByteAt(text)) {
            if (*escaped == kEndOfLine) throw BasicSourceError("a carriage return cannot stand inside a line");
            if (*escaped == kBodyTerminator || *escaped == kTrailerTerminator) {
                throw BasicSourceError(sfmt("the byte %s ends a record and cannot stand inside a line",
                                            escapeByte(*escaped).c_str()));
            }
            return single(*escaped, 3);
        }
        if (numberBytes_ > 0) throw BasicSourceError(kNumberBytesNeeded);
        if (ordinaryText()) {
            if (referenceExpected_ && isDigit(text[0])) return reference(text);
            if (const std::optional<Keyword> keyword = keywordAt(text, statementStart_)) {
                return single(keyword->code, keyword->text.size());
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
        return single(c, 1);
    }

    void advance(std::span<const Byte> bytes) {
        for (Byte b : bytes) advance(b);
    }

    void advance(Byte b) {
        if (numberBytes_ > 0) {
            // The end of a line number in an ON list waits for its comma.
            if (--numberBytes_ == 0) listItemEnded_ = referenceList_;
            return;
        }
        const bool expected = referenceExpected_;
        const bool listItemEnded = listItemEnded_;
        referenceExpected_ = false;
        listItemEnded_ = false;
        if (b == kLineNumberToken) {
            numberBytes_ = 2;
            statementStart_ = false;
            return;
        }
        const bool ordinary = ordinaryText();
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
        if (ordinary) followReferences(b, expected, listItemEnded);
    }

    // True while a line-number token still waits for its bytes.
    bool inLineNumber() const { return numberBytes_ > 0; }
    // True where keywords are made: program text outside strings, remarks,
    // image statements and HEX( digits.
    bool ordinaryText() const { return state_ == ST_ATOMIC && !hexLiteral_; }
    bool statementStart() const { return statementStart_; }

private:
    static Piece single(Byte b, std::size_t length) { return Piece{{b, 0, 0}, 1, length}; }

    static Piece reference(std::string_view text) {
        const std::size_t length = std::min(text.find_first_not_of("0123456789"), text.size());
        const std::optional<int> number = lineNumberOf(text.substr(0, length));
        if (!number) throw BasicSourceError(kNumberTooLong);
        const int n = *number;
        return Piece{{kLineNumberToken, bcdByte(n / 1000, n / 100 % 10), bcdByte(n / 10 % 10, n % 10)}, 3, length};
    }

    // Where the next digits name a line: after a statement that takes one,
    // past blanks, and after each comma of an ON ... GOTO / GOSUB list.
    void followReferences(Byte b, bool expected, bool listItemEnded) {
        if (b == ' ') {
            referenceExpected_ = expected;
            listItemEnded_ = listItemEnded;
            return;
        }
        if (b == ',' && listItemEnded) {
            referenceExpected_ = true;
            return;
        }
        referenceList_ = false;
        if (b == kOnToken) {
            onStatement_ = true;
        } else if (b == ':') {
            onStatement_ = false;
        } else if (std::ranges::find(kReferenceTokens, b) != std::end(kReferenceTokens)) {
            referenceExpected_ = true;
            referenceList_ = onStatement_ && (b == kGotoToken || b == kGosubToken);
        }
    }

    int state_ = ST_ATOMIC;
    bool statementStart_ = true;
    bool hexLiteral_ = false;
    int numberBytes_ = 0;
    bool referenceExpected_ = false;  // digits here are a line-number reference
    bool onStatement_ = false;        // the statement began with ON
    bool referenceList_ = false;      // the references of ON ... GOTO / GOSUB
    bool listItemEnded_ = false;      // a reference of the list just ended
};

// What one line's text holds besides its bytes.
struct LineText {
    std::vector<Byte> bytes;
    std::vector<int> references;          // line numbers that digits named
    std::vector<std::string> lowerCase;   // keywords written in lower case
    std::size_t characters = 0;           // as the machine has them: an escape is one
};

// A keyword written in lower case where ordinary text begins a word here,
// as the text spells it; none otherwise.
std::optional<std::string> lowerCaseKeywordAt(std::string_view text, const LineTextReader& reader, bool wordStart) {
    if (!wordStart || !isLowerLetter(text[0]) || !reader.ordinaryText()) return std::nullopt;
    std::string upper(text.substr(0, 16));
    for (char& c : upper) {
        if (isLowerLetter(c)) c = static_cast<char>(c - 'a' + 'A');
    }
    const std::optional<Keyword> keyword = keywordAt(upper, reader.statementStart());
    if (!keyword) return std::nullopt;
    std::string written(text.substr(0, keyword->text.size()));
    while (!written.empty() && !isLetter(written.back())) written.pop_back();
    return written;
}

// The line text after the line number, as the lister's states read it back.
LineText tokenizeText(std::string_view text, std::string_view sourceLine) {
    LineText line;
    LineTextReader reader;
    for (std::size_t pos = 0; pos < text.size();) {
        if (const std::optional<std::string> lower =
                lowerCaseKeywordAt(text.substr(pos), reader, pos == 0 || !isLetter(text[pos - 1]))) {
            line.lowerCase.push_back(*lower);
        }
        LineTextReader::Piece piece{};
        try {
            piece = reader.read(text.substr(pos));
        } catch (const BasicSourceError& refused) {
            refuse(refused.reason(), sourceLine);
        }
        const std::span<const Byte> stored = piece.stored();
        line.bytes.insert(line.bytes.end(), stored.begin(), stored.end());
        if (piece.count == 3) line.references.push_back(lineNumberValue(stored[1], stored[2]));
        line.characters += escapedByteAt(text.substr(pos)) ? 1 : piece.length;
        reader.advance(stored);
        pos += piece.length;
    }
    if (reader.inLineNumber()) refuse(kNumberBytesNeeded, sourceLine);
    return line;
}

// What sourceOfText works in, kept from one line to the next: a program's
// lines would otherwise each take and give back the same few buffers.
struct SourceScratch {
    struct Piece {
        std::uint32_t at;         // in the line's text
        std::uint32_t shownAt;
        std::uint32_t shownLength;
        std::uint8_t count;       // bytes
        bool fixed;
    };
    std::vector<Piece> pieces;
    std::string shown;
    std::string source;
};

// The source text of one stored line's text (after its number) that
// `tokenizeText` reads back as the same bytes. Each byte, or line-number token
// with its two bytes, is written as the lister shows it where that reads back
// as these bytes alone, given the text that follows as the lister shows it;
// otherwise it is written "\XX". Writing a later piece escaped never changes
// what an earlier piece reads as: an escape begins with a backslash, which no
// keyword holds and which is no digit. `asShown` tells whether every piece is
// written as the lister shows it and no line-number token waits for its bytes
// at the end: the source is then the lister's text, and `tokenizeText` reads
// it piece by piece exactly as it was checked here. The source comes after
// `lead` (the line's number and what stands before it), in one string, kept
// in `scratch` until its next use.
std::string_view sourceOfText(std::span<const Byte> text, std::string_view lead, bool& asShown, SourceScratch& scratch) {
    // The pieces as the lister shows them, all in one text, with the bytes
    // that are never written so already escaped: a line-number token without
    // its two bytes, a line feed, which would end the host text's line, and
    // digits right after the line number, which would lengthen the number.
    using Piece = SourceScratch::Piece;
    const auto appendEscaped = [&](std::string& out, std::size_t at, std::size_t count) {
        for (Byte b : text.subspan(at, count)) out += escapeByte(b);
    };
    std::vector<Piece>& pieces = scratch.pieces;
    pieces.clear();
    std::string& shown = scratch.shown;
    shown.assign(lead);
    shown.reserve(shown.size() + 4 * text.size());
    const auto piece = [&](std::size_t at, std::size_t count, std::size_t shownAt, bool fixed) {
        pieces.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(shownAt),
                          static_cast<std::uint32_t>(shown.size() - shownAt), static_cast<std::uint8_t>(count), fixed});
    };
    int state = ST_ATOMIC;
    for (std::size_t i = 0; i < text.size();) {
        const Byte b = text[i];
        const std::size_t shownAt = shown.size();
        if (b == kLineNumberToken && i + 2 < text.size()) {
            const bool fixed = i == 0;
            if (fixed) {
                appendEscaped(shown, i, 3);
            } else {
                shown += std::to_string(lineNumberValue(text[i + 1], text[i + 2]));
            }
            piece(i, 3, shownAt, fixed);
            i += 3;
            continue;
        }
        const bool fixed = b == kLineNumberToken || b == '\n' || (i == 0 && isDigit(static_cast<char>(b)));
        if (fixed) {
            appendEscaped(shown, i, 1);
        } else {
            appendListedText(shown, state, b);
        }
        piece(i, 1, shownAt, fixed);
        state = listerStateAfter(state, b);
        ++i;
    }

    // The source is the shown text until a piece has to be escaped.
    std::string& source = scratch.source;
    bool escaped = false;
    LineTextReader reader;
    for (const Piece& piece : pieces) {
        const std::span<const Byte> bytes = text.subspan(piece.at, piece.count);
        bool readsBack = piece.fixed;
        if (!piece.fixed) {
            try {
                const LineTextReader::Piece read = reader.read(std::string_view(shown).substr(piece.shownAt));
                readsBack = std::ranges::equal(read.stored(), bytes) && read.length == piece.shownLength;
            } catch (const BasicSourceError&) {
            }
        }
        if (escaped && readsBack) {
            source.append(shown, piece.shownAt, piece.shownLength);
        } else if (!readsBack) {
            if (!escaped) {
                source.reserve(shown.size() + 16);
                source.assign(shown, 0, piece.shownAt);
                escaped = true;
            }
            appendEscaped(source, piece.at, piece.count);
        }
        asShown = asShown && readsBack && !piece.fixed;
        reader.advance(bytes);
    }
    asShown = asShown && !reader.inLineNumber();
    if (escaped) return source;
    return shown;
}

// A source line's number, its bytes as tokenizeBasicLine gives them, and what
// the machine would not have taken as it stands.
struct TokenizedLine {
    int number;
    std::vector<Byte> bytes;
    std::vector<int> references;
    std::vector<std::string> warnings;
};

TokenizedLine tokenizedLine(std::string_view sourceLine) {
    const std::optional<std::string> latin1 = utf8ToLatin1(sourceLine);
    if (!latin1) refuse("a character outside Latin-1 cannot be stored", sourceLine);
    const std::string_view line = *latin1;
    std::vector<std::string> warnings;

    // Blanks before the number are dropped, as the machine drops them; "\20"
    // there is a blank stored before the line-number token.
    std::size_t numberStart = 0;
    std::size_t storedBlanks = 0;
    bool droppedBlanks = false;
    while (numberStart < line.size()) {
        if (line[numberStart] == ' ') {
            droppedBlanks = true;
            ++numberStart;
        } else if (escapedByteAt(line.substr(numberStart)) == Byte{' '}) {
            ++storedBlanks;
            numberStart += 3;
        } else {
            break;
        }
    }
    if (droppedBlanks) warnings.emplace_back("blanks before the line number are dropped");
    const std::size_t numberEnd = std::min(line.find_first_not_of("0123456789", numberStart), line.size());
    if (numberEnd == numberStart) refuse("a line must begin with its line number", sourceLine);
    const std::optional<int> number = lineNumberOf(line.substr(numberStart, numberEnd - numberStart));
    if (!number) refuse(kNumberTooLong, sourceLine);
    if (numberEnd < line.size() && line[numberEnd] == '\t') {
        warnings.emplace_back("a tab after the line number is stored as a character, where the machine has a blank");
    }

    LineText text = tokenizeText(line.substr(numberEnd), sourceLine);
    std::vector<Byte> out(storedBlanks, ' ');
    const Bytes stored = programLine(*number, text.bytes);
    out.insert(out.end(), stored.begin(), stored.end());
    if (out.size() > kMaxLineBytes) {
        refuse(sfmt("the line takes %zu bytes, more than the %zu of one record", out.size(), kMaxLineBytes),
               sourceLine);
    }
    if (!text.lowerCase.empty()) {
        std::string words;
        for (const std::string& word : text.lowerCase) words += (words.empty() ? "" : ", ") + word;
        warnings.push_back("keywords in lower case are kept as letters: " + words);
    }
    if (const std::size_t characters = numberEnd - numberStart + text.characters; characters > kMachineLineLength) {
        warnings.push_back(sfmt("the line has %zu characters, more than the %zu that the machine takes", characters,
                                kMachineLineLength));
    }
    return {*number, std::move(out), std::move(text.references), std::move(warnings)};
}

// The Latin-1 name that a listing's header line shows, if `line` is one.
std::optional<std::string> headerLineName(std::string_view line) {
    constexpr std::string_view kStart = "# Sector ";
    constexpr std::string_view kName = ", program filename = '";
    if (!line.starts_with(kStart) || !line.ends_with('\'')) return std::nullopt;
    line.remove_prefix(kStart.size());
    const std::size_t digits = std::min(line.find_first_not_of("0123456789"), line.size());
    if (digits == 0 || !line.substr(digits).starts_with(kName)) return std::nullopt;
    const std::string_view shown = line.substr(digits + kName.size(), line.size() - digits - kName.size() - 1);
    std::string name;
    for (std::size_t at = 0; at < shown.size(); ++at) {
        if (const std::optional<Byte> b = escapedByteAt(shown.substr(at))) {
            name += static_cast<char>(*b);
            at += 2;
        } else {
            name += shown[at];
        }
    }
    return name;
}

// The numbered lines of program source, with the 1-based source line each
// begins on: blank lines left out, the listing's header line left out, and
// the LISTD layout's continuation and wrapped lines joined back onto their
// line.
struct SourceLine {
    std::string text;
    std::size_t sourceLine;
};

// True for a line as LISTD lays it out: the number in four digits and a blank.
bool listdNumbered(std::string_view line) {
    return line.size() > 4 && std::all_of(line.begin(), line.begin() + 4, isDigit) && line[4] == ' ';
}

std::vector<SourceLine> numberedLines(std::string_view source) {
    std::vector<SourceLine> lines;
    std::size_t sourceLine = 0;
    std::size_t previousLength = 0;  // characters of the last line read, blank lines apart
    for (std::size_t start = 0; start <= source.size();) {
        const std::size_t end = std::min(source.find('\n', start), source.size());
        std::string_view text = source.substr(start, end - start);
        start = end + 1;
        ++sourceLine;
        if (text.ends_with('\r')) text.remove_suffix(1);
        if (text.find_first_not_of(' ') == std::string_view::npos) continue;
        const std::size_t length = utf8Length(text);
        const bool first = previousLength == 0;
        const bool wrapped = previousLength == kListdWidth && text.starts_with(kWrapIndent) && !lines.empty() &&
                             listdNumbered(lines.back().text);
        previousLength = length;
        if (first && headerLineName(text)) continue;
        if (!lines.empty() && text.starts_with(kStatementPrefix)) {
            lines.back().text += ":" + std::string(text.substr(kStatementPrefix.size()));
        } else if (!lines.empty() && wrapped) {
            lines.back().text += text.substr(kWrapIndent.size());
        } else {
            lines.push_back({std::string(text), sourceLine});
        }
    }
    return lines;
}

}  // namespace

std::vector<Byte> tokenizeBasicLine(std::string_view sourceLine) { return tokenizedLine(sourceLine).bytes; }

TokenizedProgram tokenizeSource(std::string_view fileName, std::string_view source) {
    const std::optional<std::string> name = utf8ToLatin1(fileName);
    if (!name || name->size() > 8) {
        throw BasicSourceError("a program file name has at most 8 Latin-1 characters: " + std::string(fileName));
    }
    TokenizedProgram program;

    // The lines in line-number order; a number given twice is refused.
    struct Line {
        std::size_t sourceLine;
        TokenizedLine tokenized;
    };
    std::vector<Line> lines;
    for (const SourceLine& text : numberedLines(source)) {
        try {
            lines.push_back({text.sourceLine, tokenizedLine(text.text)});
        } catch (const BasicSourceError& e) {
            throw BasicSourceError(e.what(), text.sourceLine);
        }
        for (std::string& reason : lines.back().tokenized.warnings) {
            program.warnings.push_back({text.sourceLine, std::move(reason)});
        }
    }
    std::ranges::stable_sort(lines, {}, [](const Line& line) { return line.tokenized.number; });
    std::set<int> numbers;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        numbers.insert(lines[i].tokenized.number);
        if (i == 0 || lines[i].tokenized.number != lines[i - 1].tokenized.number) continue;
        // The sort is stable: the earlier source line comes first.
        throw BasicSourceError(sfmt("line number %d is given twice (first on source line %zu)",
                                    lines[i].tokenized.number, lines[i - 1].sourceLine),
                               lines[i].sourceLine);
    }
    for (const Line& line : lines) {
        for (int reference : line.tokenized.references) {
            if (numbers.contains(reference)) continue;
            program.warnings.push_back({line.sourceLine, sfmt("line %d, referred to here, is not in the program", reference)});
        }
    }
    std::ranges::stable_sort(program.warnings, {}, &SourceWarning::sourceLine);

    std::vector<Bytes> stored;
    for (Line& line : lines) stored.push_back(std::move(line.tokenized.bytes));
    program.records = programFile(*name, stored);
    return program;
}

std::vector<Sector> tokenizeProgram(std::string_view fileName, std::string_view source) {
    return tokenizeSource(fileName, source).records;
}

std::optional<std::string> listedProgramName(std::string_view source) {
    const std::size_t start = std::min(source.find_first_not_of(" \r\n"), source.size());
    const std::size_t lineStart = std::min(source.rfind('\n', start) + 1, start);
    std::string_view line = source.substr(lineStart, source.find('\n', lineStart) - lineStart);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return headerLineName(line);
}

namespace {

// The source lines of one record, as programRecordSource gives them, each
// passed to `take` with the stored line it comes from when it is written so
// that `tokenizedLine` reads it back as that line alone (see
// programFileSource); with an empty line otherwise.
template <typename Take>
void forEachSourceLine(SectorView record, long secnum, SourceScratch& scratch, Take take) {
    if ((record[0] & (kDataBit | kHeaderBit)) != 0) {
        for (const std::string& line : listProgramRecord(record, secnum)) take(line, std::span<const Byte>());
        return;
    }
    for (const std::span<const Byte> line : programRecordLines(record)) {
        std::size_t token = 0;  // the line-number token, after the blanks stored before it
        while (token < line.size() && line[token] == ' ') ++token;
        // Only a line laid out as tokenizeBasicLine lays it out has a source form.
        if (token + 2 >= line.size() || line[token] != kLineNumberToken || !valid_bcd_byte(line[token + 1]) ||
            !valid_bcd_byte(line[token + 2])) {
            take(listProgramLine(line), std::span<const Byte>());
            continue;
        }
        std::string lead;
        for (std::size_t i = 0; i < token; ++i) lead += escapeByte(' ');
        bool asShown = token == 0;
        lead += std::to_string(lineNumberValue(line[token + 1], line[token + 2]));
        const std::string_view source = sourceOfText(line.subspan(token + 3), lead, asShown, scratch);
        take(source, asShown ? line : std::span<const Byte>());
    }
}

}  // namespace

std::vector<std::string> programRecordSource(SectorView record, long secnum) {
    std::vector<std::string> lines;
    SourceScratch scratch;
    forEachSourceLine(record, secnum, scratch,
                      [&](std::string_view line, std::span<const Byte>) { lines.emplace_back(line); });
    return lines;
}

ProgramSource programFileSource(std::span<const SectorView> content, long firstSector, std::string_view fileName) {
    // The records follow from the stored lines when tokenizeSource would read
    // each source line back as its stored line alone, with nothing around it
    // to change that: a line written as the lister shows it begins with its
    // number and holds only ASCII, so it is neither blank, nor a continued or
    // wrapped LISTD line, nor the listing's header line; and lines in
    // ascending order are neither sorted nor refused as given twice.
    ProgramSource program;
    const std::optional<std::string> name = utf8ToLatin1(fileName);
    bool readBack = name && name->size() <= 8;
    std::vector<Bytes> stored;
    int last = -1;
    SourceScratch scratch;
    for (std::size_t i = 1; i < content.size(); ++i) {
        forEachSourceLine(content[i], firstSector + static_cast<long>(i), scratch,
                          [&](std::string_view line, std::span<const Byte> storedLine) {
                              program.text.append(line).append(1, '\n');
                              if (!readBack) return;
                              const int number = storedLine.empty() ? -1 : lineNumberValue(storedLine[1], storedLine[2]);
                              // The line as tokenizedLine stores it takes its end of line too.
                              readBack = number > last && storedLine.size() + 3 <= kMaxLineBytes;
                              if (!readBack) return;
                              last = number;
                              stored.push_back(programLine(number, storedLine.subspan(3)));
                          });
    }
    if (readBack) program.readBack = programFile(*name, stored);
    return program;
}

Sector programControlRecord(unsigned used, bool triByte) {
    return ControlRecord{kTrailerControl, used}.encode(triByte ? IndexStyle::TriByte : IndexStyle::Old);
}
