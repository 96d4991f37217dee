/*
 * Finds which lines of a listing match a regular expression, using RE2. line_ tests a single line.
 * When the pattern has no \A or \z, text_ is a multi-line form run over all lines joined, jumping
 * from one candidate line to the next instead of testing each line, and each hit is confirmed with
 * line_ on its own line. basicLineNumbers gives each line the BASIC line number in force at it.
 */
#include "shelf/lineSearch.h"

#include <re2/re2.h>

#include <algorithm>
#include <stdexcept>

namespace {

RE2::Options searchOptions(bool ignoreCase) {
    RE2::Options options;
    options.set_case_sensitive(!ignoreCase);
    // RE2's own logging is turned off, and a bad pattern is reported through the exception with
    // RE2's error text instead.
    options.set_log_errors(false);
    return options;
}

}  // namespace

LineSearch::LineSearch(const std::string& pattern, bool ignoreCase)
    : line_(std::make_unique<RE2>(pattern, searchOptions(ignoreCase))) {
    if (!line_->ok()) throw std::invalid_argument(line_->error());
    // In the joined text \A and \z would mean the whole listing, so such patterns keep the
    // line-by-line search. So does a wrapped pattern that fails to compile.
    if (pattern.find("\\A") == std::string::npos && pattern.find("\\z") == std::string::npos) {
        text_ = std::make_unique<RE2>("(?m)(?:" + pattern + ")", searchOptions(ignoreCase));
        if (!text_->ok()) text_.reset();
    }
}

LineSearch::~LineSearch() = default;

std::vector<std::size_t> LineSearch::matchingLines(const std::vector<std::string>& lines) const {
    std::vector<std::size_t> matches;
    if (!text_) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (RE2::PartialMatch(lines[i], *line_)) matches.push_back(i);
        }
        return matches;
    }
    // The listing as one text, and where each line starts in it.
    std::string text;
    std::vector<std::size_t> starts;
    starts.reserve(lines.size());
    for (const std::string& line : lines) {
        starts.push_back(text.size());
        text += line;
        text += '\n';
    }
    // Every line that matches holds a match of the whole-text search; each
    // place it finds is confirmed on its own line, and the search goes on
    // from the next line.
    std::size_t from = 0;
    re2::StringPiece found;
    while (from < text.size() && text_->Match(text, from, text.size(), RE2::UNANCHORED, &found, 1)) {
        const auto at = static_cast<std::size_t>(found.data() - text.data());
        const std::size_t line =
            static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
        if (RE2::PartialMatch(lines[line], *line_)) matches.push_back(line);
        // The search resumes at the start of the next line, so each line is reported at most once
        // and in order.
        from = line + 1 < starts.size() ? starts[line + 1] : text.size();
    }
    return matches;
}

std::vector<int> basicLineNumbers(const std::vector<std::string>& lines) {
    std::vector<int> numbers;
    numbers.reserve(lines.size());
    int current = 0;
    for (const std::string& line : lines) {
        const auto digits = std::find_if_not(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Only up to nine leading digits are read, so stoi cannot overflow. A line without a
        // number keeps the previous number, and 0 is used before any: "10 PRINT" then "  X" give
        // 10 and 10.
        if (digits != line.begin() && digits - line.begin() <= 9) current = std::stoi(std::string(line.begin(), digits));
        numbers.push_back(current);
    }
    return numbers;
}
