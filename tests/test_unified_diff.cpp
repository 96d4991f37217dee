// The unified diff of two listings: hunk layout and ranges as `diff -u`
// prints them, and diffs that `patch` applies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include "analysis/compare.h"
#include "analysis/unifiedDiff.h"
#include "compose/ImageBuilder.h"
#include "compose/SectorRun.h"
#include "compose/basicTokenizer.h"
#include "fixture/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

Lines numbers(int count) {
    Lines lines;
    for (int i = 0; i < count; ++i) lines.push_back(std::to_string(i));
    return lines;
}

Lines replaced(Lines lines, const std::vector<std::pair<std::size_t, std::string>>& changes) {
    for (const auto& [at, text] : changes) lines[at] = text;
    return lines;
}

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Writes two lists as the files "a" and "b" of a new folder, runs a shell
// command there and returns the text of the file "out"; "log" is shown when
// the command fails.
std::string runOnFiles(const Lines& a, const Lines& b, const std::string& command) {
    TempDir dir;
    std::ofstream(dir / "a") << joined(a);
    std::ofstream(dir / "b") << joined(b);
    const std::string line = "cd '" + dir.path().string() + "' && { " + command + "; } > log 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << readFileText(dir / "log");
    return readFileText(dir / "out");
}

// Applies the diff to a file holding `from` with the patch tool; returns the
// patched file's text.
std::string patched(const Lines& from, const Lines& diff) {
    return runOnFiles(from, diff, "patch --quiet --batch -o out a < b");
}

// What the diff tool prints for the two lists, with the same labels.
std::string diffToolOutput(const Lines& from, const Lines& to) {
    return runOnFiles(from, to, "diff -u --label thiszarn --label thatzarn a b > out; test $? -le 1");
}

}  // namespace

TEST(UnifiedDiff, HunkRangesAndContext) {
    struct Case {
        Lines from, to;
        Lines hunks;  // everything after the two header lines
    };
    const Lines zeroToNine = numbers(10);
    const Case cases[] = {
        {{"a", "b", "c"}, {"a", "x", "c"}, {"@@ -1,3 +1,3 @@", " a", "-b", "+x", " c"}},
        // A range of one line has no count; an empty range names the line before it.
        {{"a"}, {"b"}, {"@@ -1 +1 @@", "-a", "+b"}},
        {{}, {"a", "b"}, {"@@ -0,0 +1,2 @@", "+a", "+b"}},
        {{"a", "b"}, {}, {"@@ -1,2 +0,0 @@", "-a", "-b"}},
        {{"a", "b", "c", "d"}, {"b", "c", "d", "e"}, {"@@ -1,4 +1,4 @@", "-a", " b", " c", " d", "+e"}},
        // The removals of a change come before its insertions.
        {{"a", "b", "c", "d", "e"},
         {"a", "X", "Y", "Z", "e"},
         {"@@ -1,5 +1,5 @@", " a", "-b", "-c", "-d", "+X", "+Y", "+Z", " e"}},
        {zeroToNine, [&] { Lines l = zeroToNine; l.insert(l.begin() + 5, "new"); return l; }(),
         {"@@ -3,6 +3,7 @@", " 2", " 3", " 4", "+new", " 5", " 6", " 7"}},
    };
    for (const Case& c : cases) {
        Lines expected = {"--- thiszarn", "+++ thatzarn"};
        expected.insert(expected.end(), c.hunks.begin(), c.hunks.end());
        EXPECT_EQ(unifiedDiff(c.from, c.to, "thiszarn", "thatzarn"), expected) << joined(c.from);
    }
    EXPECT_EQ(unifiedDiff(zeroToNine, zeroToNine, "a", "b"), Lines{});
}

TEST(UnifiedDiff, HunksJoinWhenTheirContextsMeet) {
    const Lines from = numbers(20);
    // Six unchanged lines between two changes: one hunk.
    EXPECT_EQ(unifiedDiff(from, replaced(from, {{2, "X"}, {9, "Y"}, {17, "Z"}}), "a", "b"),
              (Lines{"--- a", "+++ b", "@@ -1,13 +1,13 @@", " 0", " 1", "-2", "+X", " 3", " 4", " 5", " 6", " 7",
                     " 8", "-9", "+Y", " 10", " 11", " 12", "@@ -15,6 +15,6 @@", " 14", " 15", " 16", "-17", "+Z",
                     " 18", " 19"}));
    // Seven: two hunks.
    EXPECT_EQ(unifiedDiff(from, replaced(from, {{2, "X"}, {10, "Y"}}), "a", "b"),
              (Lines{"--- a", "+++ b", "@@ -1,6 +1,6 @@", " 0", " 1", "-2", "+X", " 3", " 4", " 5",
                     "@@ -8,7 +8,7 @@", " 7", " 8", " 9", "-10", "+Y", " 11", " 12", " 13"}));
}

TEST(UnifiedDiff, PatchTurnsTheFirstListingIntoTheSecond) {
    // Two versions of a program, listed from their records.
    const auto listing = [](std::string_view source) {
        const std::vector<Sector> records = tokenizeProgram("GAME", source);
        return listProgramFromBlocks(viewsOf(records), false, 0);
    };
    const Lines before = listing(
        "10 REM GAME\n20 PRINT \"START\"\n30 FOR I=1 TO 10\n40 PRINT I\n50 NEXT I\n60 GOSUB 200\n"
        "70 PRINT \"MIDDLE\"\n80 X=1\n90 Y=2\n100 Z=3\n110 PRINT X+Y+Z\n200 PRINT \"SUB\"\n210 RETURN\n300 END\n");
    const Lines after = listing(
        "10 REM GAME 2\n20 PRINT \"START\"\n30 FOR I=1 TO 20\n40 PRINT I\n50 NEXT I\n60 GOSUB 200\n"
        "70 PRINT \"MIDDLE\"\n80 X=1\n90 Y=2\n100 Z=3\n105 W=4\n110 PRINT X+Y+Z+W\n200 PRINT \"SUB\"\n300 END\n");
    ASSERT_EQ(before.size(), 15u);  // the header record's line and 14 program lines
    EXPECT_EQ(patched(before, unifiedDiff(before, after, "thiszarn", "thatzarn")), joined(after));

    // Random edits of a longer listing, with repeated lines that give the
    // diff several equally short choices.
    std::mt19937 random(2200);
    for (int round = 0; round < 20; ++round) {
        Lines from;
        for (int i = 0; i < 60; ++i) from.push_back("line " + std::to_string(random() % 8));
        Lines to = from;
        for (int edit = 0; edit < 6; ++edit) {
            const std::size_t at = random() % (to.size() + 1);
            switch (random() % 3) {
                case 0: to.insert(to.begin() + at, "added " + std::to_string(edit)); break;
                case 1: if (at < to.size()) to.erase(to.begin() + at); break;
                default: if (at < to.size()) to[at] = "changed " + std::to_string(edit); break;
            }
        }
        EXPECT_EQ(patched(from, unifiedDiff(from, to, "thiszarn", "thatzarn")), joined(to)) << round;
    }
}

// Listings are ordered by line number, so the lines the two have in common
// are found one way only; the whole output then equals the diff tool's.
TEST(UnifiedDiff, ListingsDiffAsTheDiffToolDoes) {
    std::mt19937 random(2280);
    for (int round = 0; round < 40; ++round) {
        std::map<int, std::string> before;
        for (int i = 0; i < 30; ++i) {
            before[10 * static_cast<int>(random() % 50)] = "PRINT " + std::to_string(random() % 3);
        }
        std::map<int, std::string> after = before;
        for (int edit = 0; edit < 1 + static_cast<int>(random() % 6); ++edit) {
            const int number = 5 * static_cast<int>(random() % 100);
            switch (random() % 3) {
                case 0: after.erase(number); break;
                default: after[number] = "PRINT " + std::to_string(random() % 3); break;
            }
        }
        Lines from = {"# Sector 0, program filename = 'GAME'"};
        Lines to = from;
        for (const auto& [number, text] : before) from.push_back(std::to_string(number) + " " + text);
        for (const auto& [number, text] : after) to.push_back(std::to_string(number) + " " + text);
        EXPECT_EQ(joined(unifiedDiff(from, to, "thiszarn", "thatzarn")), diffToolOutput(from, to)) << round;
    }
}
