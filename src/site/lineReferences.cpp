#include "site/lineReferences.h"

#include <array>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the run of digits at `at` (at most 9, so that it fits a long).
std::size_t digitsAt(std::string_view line, std::size_t at) {
    std::size_t end = at;
    while (end < line.size() && isDigit(line[end])) ++end;
    return end - at;
}

std::size_t skipBlanks(std::string_view line, std::size_t at) {
    while (at < line.size() && line[at] == ' ') ++at;
    return at;
}

long valueOf(std::string_view digits) {
    long value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::optional<long> leadingLineNumber(std::string_view line) {
    const std::size_t start = skipBlanks(line, 0);
    const std::size_t length = digitsAt(line, start);
    if (length == 0 || length > 9) return std::nullopt;
    return valueOf(line.substr(start, length));
}

std::vector<LineReference> lineReferences(std::string_view line) {
    std::vector<LineReference> references;
    // The lister's own notes about a record ("# Sector 12, ...") are no program text.
    if (line.starts_with("#")) return references;
    std::size_t at = skipBlanks(line, 0);
    at += digitsAt(line, at);

    // Takes the number at `from` (after blanks), if there is one.
    const auto takeNumber = [&](std::size_t from) -> std::optional<std::size_t> {
        const std::size_t start = skipBlanks(line, from);
        const std::size_t length = digitsAt(line, start);
        if (length == 0 || length > 9) return std::nullopt;
        references.push_back({start, length, valueOf(line.substr(start, length))});
        return start + length;
    };
    // A keyword at `at` that no letter runs into on its left.
    const auto keywordAt = [&](std::string_view word) {
        return line.substr(at).starts_with(word) && (at == 0 || !isLetter(line[at - 1]));
    };

    bool inString = false;
    bool inRemark = false;
    while (at < line.size()) {
        const char c = line[at];
        if (inString) {
            inString = c != '"';
            ++at;
        } else if (inRemark) {
            inRemark = c != ':';
            ++at;
        } else if (c == '"') {
            inString = true;
            ++at;
        } else if (c == '%') {
            break;  // an image statement runs to the end of the line
        } else if (c != 'R' && c != 'G' && c != 'T' && c != 'E' && c != 'P') {
            ++at;  // no keyword that matters begins here
        } else if (keywordAt("REM")) {
            inRemark = true;
            at += 3;
        } else if (keywordAt("GOTO") || keywordAt("GOSUB")) {
            at += line[at + 2] == 'T' ? 4 : 5;
            // One number, or the list of ON ... GOTO.
            std::optional<std::size_t> next = takeNumber(at);
            while (next) {
                at = *next;
                const std::size_t comma = skipBlanks(line, at);
                if (comma >= line.size() || line[comma] != ',') break;
                next = takeNumber(comma + 1);
            }
        } else if (keywordAt("THEN") || keywordAt("ELSE") || keywordAt("PRINTUSING")) {
            at += line[at] == 'P' ? 10 : 4;
            if (const std::optional<std::size_t> next = takeNumber(at)) at = *next;
        } else {
            ++at;
        }
    }
    return references;
}
