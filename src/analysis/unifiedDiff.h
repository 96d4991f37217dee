// A unified diff of two lists of lines, in the layout that `patch` reads:
// "--- from" and "+++ to" header lines without dates, then the hunks, each
// with its "@@ -a,b +c,d @@" line. Lines carry no terminators.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// No lines at all when the two lists are equal. Hunks whose context would
// touch or overlap are joined into one.
std::vector<std::string> unifiedDiff(const std::vector<std::string>& from, const std::vector<std::string>& to,
                                     std::string_view fromLabel, std::string_view toLabel,
                                     std::size_t context = 3);
