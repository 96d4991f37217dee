// The search of `find --grep`: a regular expression (RE2 syntax, which runs
// in time linear in the text, so no pattern can hang a run) tried on each line
// of a listing.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace re2 {
class RE2;
}

class LineSearch {
public:
    // Throws std::invalid_argument with RE2's reason when the pattern is not one.
    LineSearch(const std::string& pattern, bool ignoreCase);
    ~LineSearch();
    LineSearch(const LineSearch&) = delete;
    LineSearch& operator=(const LineSearch&) = delete;

    // The positions (from 0) of the lines that match, in order.
    std::vector<std::size_t> matchingLines(const std::vector<std::string>& lines) const;

private:
    std::unique_ptr<re2::RE2> line_;
    // The same pattern over a whole listing, with "^" and "$" at every line
    // break: it finds where a line may match without trying each line. None
    // when the pattern anchors at the text's own ends (\A, \z), which a whole
    // listing would misplace.
    std::unique_ptr<re2::RE2> text_;
};

// The BASIC line number of each line of a program's listing: the number the
// line starts with, or for a line that starts with none (a statement carried
// onto a line of its own, the header line) the one of the line before it, 0
// before the first.
std::vector<int> basicLineNumbers(const std::vector<std::string>& lines);
