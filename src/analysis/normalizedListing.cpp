#include "analysis/normalizedListing.h"

#include <optional>
#include <unordered_map>

#define XXH_INLINE_ALL
#include <xxhash.h>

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
        if (!rest_.substr(pos_).starts_with(word)) return false;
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

ParsedLine parseLine(std::string_view line) {
    ParsedLine parsed;
    parsed.text.reserve(line.size());
    std::size_t start = 0;
    while (start < line.size() && line[start] == ' ') ++start;
    std::size_t digitsEnd = start;
    while (digitsEnd < line.size() && isDigit(line[digitsEnd])) ++digitsEnd;
    if (digitsEnd == start) {
        parsed.text = line;
        return parsed;
    }
    // A number too long to be a line's still makes a program line: it just
    // can't be jumped to.
    parsed.number = lineNumberValue(line.substr(start, digitsEnd - start)).value_or(-1);
    LineReader(line.substr(digitsEnd), parsed).read();
    return parsed;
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

}  // namespace

NormalizedListing normalizeListing(std::span<const std::string> listing) {
    std::vector<ParsedLine> parsed;
    parsed.reserve(listing.size());
    for (const std::string& line : listing) parsed.push_back(parseLine(line));

    // The new number of each old one; a number that stands twice keeps the
    // first line's, as a jump goes to the first.
    std::unordered_map<long, long> renumbered;
    long next = 10;
    for (const ParsedLine& line : parsed) {
        if (!line.number) continue;
        if (*line.number >= 0) renumbered.emplace(*line.number, next);
        next += 10;
    }
    const auto newNumber = [&](const Reference& reference) {
        const std::optional<long> old = lineNumberValue(reference.digits);
        const auto found = old ? renumbered.find(*old) : renumbered.end();
        return found == renumbered.end() ? std::string(reference.digits) : std::to_string(found->second);
    };
    const auto mark = [](const Reference&) { return kLineReference; };

    NormalizedListing normalized;
    normalized.lines.reserve(parsed.size());
    long number = 0;
    for (ParsedLine& line : parsed) {
        if (!line.number) {
            normalized.lines.push_back(std::move(line.text));
            continue;
        }
        number += 10;
        std::string text = std::to_string(number);
        if (!line.text.empty()) {
            text.reserve(text.size() + 1 + line.text.size() + 6 * line.references.size());
            text += ' ';
            appendWithReferences(text, line, 0, line.text.size(), newNumber);
        }
        normalized.lines.push_back(std::move(text));

        std::size_t begin = 0;
        for (std::size_t end : line.statementEnds) {
            if (end > begin) {
                std::string statement;
                statement.reserve(end - begin + kLineReference.size() * line.references.size());
                appendWithReferences(statement, line, begin, end, mark);
                normalized.statements.push_back(std::move(statement));
            }
            begin = end + 1;  // past the colon
        }
    }
    return normalized;
}

std::vector<std::uint64_t> statementFingerprints(std::span<const std::string> statements) {
    std::vector<std::uint64_t> fingerprints;
    fingerprints.reserve(statements.size());
    for (const std::string& statement : statements) {
        fingerprints.push_back(XXH3_64bits(statement.data(), statement.size()));
    }
    return fingerprints;
}
