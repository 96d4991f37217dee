#include "analysis/normalizedListing.h"

#include <algorithm>
#include <optional>
#include <utility>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "support/Sha256.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Line numbers have at most five digits (the lister's largest is 16665); a
// longer number names no line.
std::optional<long> lineNumberValue(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    long value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// A reference as found: where it goes in the line's text, and its digits.
struct Reference {
    std::size_t offset;
    std::string_view digits;  // in the listing line, which outlives the parse
};

// One listing line, its blanks removed and its references taken out.
struct ParsedLine {
    std::optional<long> number;  // none: not a program line
    std::string text;            // the whole line when it is not a program line
    std::vector<Reference> references;
    std::vector<std::size_t> statementEnds;  // offsets in `text`, the last one its end
};

// Reads the text after a line number, keeping to the lister's states: a
// string literal and an image statement are copied as they stand, a remark
// runs to the next colon, and anywhere else a colon ends a statement.
class LineReader {
public:
    LineReader(std::string_view rest, ParsedLine& line) : rest_(rest), line_(line) {}

    void read() {
        while (pos_ < rest_.size()) {
            const char c = rest_[pos_];
            if (c == ' ') {
                ++pos_;
            } else if (c == '"') {
                copyString();
            } else if (c == '%') {
                copy(rest_.size());  // an image statement runs to the end of the line
            } else if (c == ':') {
                line_.statementEnds.push_back(built().size());
                built() += c;
                ++pos_;
            } else if (!mayStartKeyword(c)) {
                built() += c;
                ++pos_;
            } else if (takeWord("REM")) {
                const std::size_t colon = rest_.find(':', pos_);
                copyWithoutBlanks(colon == std::string_view::npos ? rest_.size() : colon);
            } else if (takeWord("GOTO") || takeWord("GOSUB")) {
                // One number, or the list of ON ... GOTO.
                while (takeReference()) {
                    skipBlanks();
                    if (pos_ == rest_.size() || rest_[pos_] != ',') break;
                    built() += ',';
                    ++pos_;
                }
            } else if (takeWord("THEN") || takeWord("ELSE")) {
                takeReference();
            } else if (takeWord("PRINTUSING")) {
                skipBlanks();
                if (takeWord("TO")) copyReceiver();
                takeReference();
            } else {
                built() += c;
                ++pos_;
            }
        }
        line_.statementEnds.push_back(built().size());
    }

private:
    std::string& built() { return line_.text; }

    // The first letters of the words that read() looks for: most characters
    // begin none, and are copied without trying each word.
    static bool mayStartKeyword(char c) { return c == 'R' || c == 'G' || c == 'T' || c == 'E' || c == 'P'; }

    void skipBlanks() {
        while (pos_ < rest_.size() && rest_[pos_] == ' ') ++pos_;
    }

    bool takeWord(std::string_view word) {
        // Compared here rather than by memcmp: the words are short and most
        // differ at their first letter.
        if (rest_.size() - pos_ < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (rest_[pos_ + i] != word[i]) return false;
        }
        built() += word;
        pos_ += word.size();
        return true;
    }

    // A line number after the blanks, if one stands there.
    bool takeReference() {
        skipBlanks();
        std::size_t end = pos_;
        while (end < rest_.size() && isDigit(rest_[end])) ++end;
        if (end == pos_) return false;
        line_.references.push_back({built().size(), rest_.substr(pos_, end - pos_)});
        pos_ = end;
        return true;
    }

    void copy(std::size_t end) {
        built() += rest_.substr(pos_, end - pos_);
        pos_ = end;
    }

    void copyWithoutBlanks(std::size_t end) {
        for (; pos_ < end; ++pos_) {
            if (rest_[pos_] != ' ') built() += rest_[pos_];
        }
    }

    // A literal without its closing quote runs to the end of the line.
    void copyString() {
        const std::size_t close = rest_.find('"', pos_ + 1);
        copy(close == std::string_view::npos ? rest_.size() : close + 1);
    }

    // PRINTUSING TO's receiver, up to the comma before the image's line
    // number: outside parentheses and string literals.
    void copyReceiver() {
        int depth = 0;
        while (pos_ < rest_.size()) {
            const char c = rest_[pos_];
            if (c == '"') {
                copyString();
                continue;
            }
            if (c == ':' || (c == ',' && depth == 0)) break;
            if (c == '(') ++depth;
            if (c == ')' && depth > 0) --depth;
            if (c != ' ') built() += c;
            ++pos_;
        }
        if (pos_ < rest_.size() && rest_[pos_] == ',') {
            built() += ',';
            ++pos_;
        }
    }

    std::string_view rest_;
    ParsedLine& line_;
    std::size_t pos_ = 0;
};

// The line number that begins `line`, if it is a program line: -1 for a
// number too long to be a line's, which still makes a program line that
// can't be jumped to.
std::optional<long> programLineNumber(std::string_view line, std::size_t& digitsEnd) {
    std::size_t start = 0;
    while (start < line.size() && line[start] == ' ') ++start;
    digitsEnd = start;
    while (digitsEnd < line.size() && isDigit(line[digitsEnd])) ++digitsEnd;
    if (digitsEnd == start) return std::nullopt;
    return lineNumberValue(line.substr(start, digitsEnd - start)).value_or(-1);
}

// Parses `line` into `parsed`, whose buffers are reused from line to line.
void parseLine(std::string_view line, ParsedLine& parsed) {
    parsed.text.clear();
    parsed.references.clear();
    parsed.statementEnds.clear();
    std::size_t digitsEnd = 0;
    parsed.number = programLineNumber(line, digitsEnd);
    if (!parsed.number) {
        parsed.text = line;
        return;
    }
    LineReader(line.substr(digitsEnd), parsed).read();
}

// Appends to `text` the line's text from `begin` to `end`, each reference put
// back at its offset as `shown` gives it.
template <typename Shown>
void appendWithReferences(std::string& text, const ParsedLine& line, std::size_t begin, std::size_t end, Shown shown) {
    std::size_t at = begin;
    for (const Reference& reference : line.references) {
        // A reference at a statement's end (before its colon) is its own.
        if (reference.offset < begin || reference.offset > end) continue;
        text.append(line.text, at, reference.offset - at);
        text += shown(reference);
        at = reference.offset;
    }
    text.append(line.text, at, end - at);
}

// Old line numbers and their new ones, sorted by the old.
using Renumbering = std::vector<std::pair<long, long>>;

// The new number of each old one; a number that stands twice keeps the
// first line's, as a jump goes to the first.
Renumbering renumbering(std::span<const std::string> listing) {
    Renumbering renumbered;
    long next = 10;
    for (const std::string& line : listing) {
        std::size_t digitsEnd = 0;
        const std::optional<long> number = programLineNumber(line, digitsEnd);
        if (!number) continue;
        if (*number >= 0) renumbered.emplace_back(*number, next);
        next += 10;
    }
    const auto byOld = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(renumbered.begin(), renumbered.end(), byOld);
    renumbered.erase(std::unique(renumbered.begin(), renumbered.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     renumbered.end());
    return renumbered;
}

// Gives each normalized line to `onLine` and each statement to `onStatement`,
// in order, as views that last until the call returns.
template <typename OnLine, typename OnStatement>
void normalize(std::span<const std::string> listing, OnLine onLine, OnStatement onStatement) {
    const Renumbering renumbered = renumbering(listing);
    const auto newNumber = [&](const Reference& reference) {
        const std::optional<long> old = lineNumberValue(reference.digits);
        const auto found =
            old ? std::lower_bound(renumbered.begin(), renumbered.end(), *old,
                                   [](const std::pair<long, long>& entry, long number) { return entry.first < number; })
                : renumbered.end();
        return found == renumbered.end() || found->first != *old ? std::string(reference.digits)
                                                                  : std::to_string(found->second);
    };
    const auto mark = [](const Reference&) { return kLineReference; };

    ParsedLine line;
    std::string text;
    long number = 0;
    for (const std::string& listed : listing) {
        parseLine(listed, line);
        if (!line.number) {
            onLine(std::string_view(line.text));
            continue;
        }
        number += 10;
        text = std::to_string(number);
        if (!line.text.empty()) {
            text += ' ';
            appendWithReferences(text, line, 0, line.text.size(), newNumber);
        }
        onLine(std::string_view(text));

        std::size_t begin = 0;
        for (std::size_t end : line.statementEnds) {
            if (end > begin) {
                text.clear();
                appendWithReferences(text, line, begin, end, mark);
                onStatement(std::string_view(text));
            }
            begin = end + 1;  // past the colon
        }
    }
}

}  // namespace

NormalizedListing normalizeListing(std::span<const std::string> listing) {
    NormalizedListing normalized;
    normalized.lines.reserve(listing.size());
    normalize(
        listing, [&](std::string_view line) { normalized.lines.emplace_back(line); },
        [&](std::string_view statement) { normalized.statements.emplace_back(statement); });
    return normalized;
}

NormalizedDigests normalizedDigests(std::span<const std::string> listing) {
    NormalizedDigests digests;
    LinesDigest lines;
    normalize(
        listing, [&](std::string_view line) { lines.add(line); },
        [&](std::string_view statement) { digests.statements.push_back(statementFingerprint(statement)); });
    digests.linesSha256 = lines.hexDigest();
    return digests;
}

std::uint64_t statementFingerprint(std::string_view statement) { return XXH3_64bits(statement.data(), statement.size()); }

std::vector<std::uint64_t> statementFingerprints(std::span<const std::string> statements) {
    std::vector<std::uint64_t> fingerprints;
    fingerprints.reserve(statements.size());
    for (const std::string& statement : statements) fingerprints.push_back(statementFingerprint(statement));
    return fingerprints;
}
