#include "analysis/unifiedDiff.h"

#include <dtl/dtl.hpp>

#include "support/textutil.h"

namespace {

enum class EditKind { keep, remove, insert };

// One line of the edit script, with its place in both lists.
struct Edit {
    EditKind kind;
    const std::string* line;
    std::size_t from;  // lines of `from` before this one
    std::size_t to;    // lines of `to` before this one
};

// The shortest edit script, with the removals of each change before its
// insertions, as diff tools print them.
std::vector<Edit> editScript(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    dtl::Diff<std::string, std::vector<std::string>> diff(from, to);
    diff.compose();
    std::vector<Edit> edits;
    std::vector<Edit> insertions;
    std::size_t i = 0;
    std::size_t j = 0;
    for (const auto& [line, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_DELETE) {
            edits.push_back({EditKind::remove, &from[i++], 0, 0});
        } else if (info.type == dtl::SES_ADD) {
            insertions.push_back({EditKind::insert, &to[j++], 0, 0});
        } else {
            edits.insert(edits.end(), insertions.begin(), insertions.end());
            insertions.clear();
            edits.push_back({EditKind::keep, &from[i], 0, 0});
            ++i;
            ++j;
        }
    }
    edits.insert(edits.end(), insertions.begin(), insertions.end());
    // Each line's place in both lists, in the new order.
    i = 0;
    j = 0;
    for (Edit& edit : edits) {
        edit.from = i;
        edit.to = j;
        i += edit.kind != EditKind::insert;
        j += edit.kind != EditKind::remove;
    }
    return edits;
}

// A hunk's range: "start,count", the start alone for one line, and for no
// lines the line before the place.
std::string hunkRange(std::size_t start, std::size_t count) {
    if (count == 1) return sfmt("%zu", start + 1);
    return sfmt("%zu,%zu", count == 0 ? start : start + 1, count);
}

}  // namespace

std::vector<std::string> unifiedDiff(const std::vector<std::string>& from, const std::vector<std::string>& to,
                                     std::string_view fromLabel, std::string_view toLabel, std::size_t context) {
    const std::vector<Edit> edits = editScript(from, to);
    const auto isChange = [&](std::size_t k) { return edits[k].kind != EditKind::keep; };
    std::vector<std::string> lines;
    std::size_t k = 0;
    while (true) {
        while (k < edits.size() && !isChange(k)) ++k;
        if (k == edits.size()) break;
        if (lines.empty()) {
            lines.push_back("--- " + std::string(fromLabel));
            lines.push_back("+++ " + std::string(toLabel));
        }
        const std::size_t begin = k >= context ? k - context : 0;
        // Take in the following changes while the unchanged lines between
        // them are no more than the context on both sides.
        std::size_t changeEnd = k;
        while (true) {
            while (changeEnd < edits.size() && isChange(changeEnd)) ++changeEnd;
            std::size_t next = changeEnd;
            while (next < edits.size() && !isChange(next)) ++next;
            if (next == edits.size() || next - changeEnd > 2 * context) break;
            changeEnd = next;
        }
        const std::size_t end = std::min(edits.size(), changeEnd + context);

        std::size_t fromCount = 0;
        std::size_t toCount = 0;
        for (std::size_t e = begin; e < end; ++e) {
            fromCount += edits[e].kind != EditKind::insert;
            toCount += edits[e].kind != EditKind::remove;
        }
        lines.push_back("@@ -" + hunkRange(edits[begin].from, fromCount) + " +" + hunkRange(edits[begin].to, toCount) +
                        " @@");
        for (std::size_t e = begin; e < end; ++e) {
            const char mark = edits[e].kind == EditKind::keep ? ' ' : edits[e].kind == EditKind::remove ? '-' : '+';
            lines.push_back(mark + *edits[e].line);
        }
        k = end;
    }
    return lines;
}
