// End-to-end: zarnshelf dups on small collections composed inline: copies
// under other names, renumbered and re-spaced copies, versions of a program
// with their similarities and diffs, copies of whole images, the cache, and
// the exit statuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/unifiedDiff.h"
#include "compose/CatalogBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ImageBuilder.h"
#include "fixture/TempDir.h"
#include "fixture/ZarnProcess.h"
#include "shelf/recordCodec.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using Lines = std::vector<std::string>;

// The base version: the renumbered, re-spaced, fixed and extended variants below each differ from
// it in one way, and the tests save it under several names to show that names play no part in
// grouping.
const char* const kGuess =
    "10 REM\n20 N=INT(RND(1)*100)+1\n30 PRINT \"GUESS A NUMBER\"\n40 INPUT G\n50 IF G=N THEN 90\n"
    "60 IF G<N THEN PRINT \"HIGHER\"\n70 IF G>N THEN PRINT \"LOWER\"\n80 GOTO 40\n90 PRINT \"RIGHT!\"\n100 END\n";
// Two lines more: counts the tries.
const char* const kGuessExtended =
    "10 REM\n20 N=INT(RND(1)*100)+1\n30 PRINT \"GUESS A NUMBER\"\n40 INPUT G\n50 IF G=N THEN 90\n"
    "60 IF G<N THEN PRINT \"HIGHER\"\n70 IF G>N THEN PRINT \"LOWER\"\n80 T=T+1:GOTO 40\n90 PRINT \"RIGHT!\"\n"
    "95 PRINT T;\"TRIES\"\n100 END\n";
// One line fixed.
const char* const kGuessFixed =
    "10 REM\n20 N=INT(RND(1)*100)+1\n30 PRINT \"GUESS A NUMBER\"\n40 INPUT G\n50 IF G=N THEN 90\n"
    "60 IF G<N THEN PRINT \"HIGHER\"\n70 IF G>N THEN PRINT \"LOWER!\"\n80 GOTO 40\n90 PRINT \"RIGHT!\"\n100 END\n";
// Renumbered, and re-spaced.
const char* const kGuessRenumbered =
    "100 REM\n200 N=INT(RND(1)*100)+1\n300 PRINT \"GUESS A NUMBER\"\n400 INPUT G\n500 IF G=N THEN 900\n"
    "600 IF G<N THEN PRINT \"HIGHER\"\n700 IF G>N THEN PRINT \"LOWER\"\n800 GOTO 400\n900 PRINT \"RIGHT!\"\n1000 END\n";
// The same statements as kGuess with spaces around the operators, so its text and its sectors
// differ from kGuess while, as the test below expects, its normalized text agrees.
const char* const kGuessRespaced =
    "10 REM\n20 N = INT(RND(1) * 100) + 1\n30 PRINT \"GUESS A NUMBER\"\n40 INPUT G\n50 IF G = N THEN 90\n"
    "60 IF G < N THEN PRINT \"HIGHER\"\n70 IF G > N THEN PRINT \"LOWER\"\n80 GOTO 40\n90 PRINT \"RIGHT!\"\n100 END\n";
// Shares its REM and its END with the others, nothing else.
const char* const kSquares = "10 REM\n20 FOR I=1 TO 10\n30 PRINT I*I\n40 NEXT I\n50 END\n";

// One program to place on a disk: the name it is saved under and its source, which in these tests
// always points at one of the string constants above.
struct Program {
    std::string name;
    const char* source;
};

// A floppy of 256 sectors holding the programs; the label tells disks with
// the same files apart.
ImageBuilder disk(const std::vector<Program>& programs, const std::string& label = "DUPS") {
    ImageBuilder image(1, 256);
    image.mediaType(1).label(label);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 100, 255);
    FileLayout files(cat);
    int start = 2;
    // Each program starts one past the value the previous call returned, beginning at 2, so
    // programs are laid out in the order given; d1 and d2 below hold the same two programs in
    // opposite orders.
    for (const Program& program : programs) start = files.program(program.name, program.source, start) + 1;
    return image;
}

// A temporary collection: images are written under dir, and every zarnshelf run is given dir,
// which is why arguments like "." and outputs like "./d1.zarn" are relative to it.
struct Shelf {
    TempDir dir;

    // Creates the parent directories first so that names with a subdirectory, such as
    // "sub/d3.zarn", can be written.
    void image(const std::string& name, const ImageBuilder& builder) const {
        fs::create_directories((dir / name).parent_path());
        builder.writeTo(dir / name);
    }
    // Takes only the arguments that follow the subcommand, since "dups" is put in front here; an
    // empty vector thus runs a bare "zarnshelf dups".
    RunResult dups(std::vector<std::string> args) const {
        args.insert(args.begin(), "dups");
        return runZarnshelf(args, dir.path());
    }
    // A listing as `zarnutil list` shows it, without its header line.
    Lines listing(const std::string& image, const std::string& name) const {
        // Lists one file of one image with zarnutil in the same directory; these lines are what
        // the expected diffs are rebuilt from.
        const RunResult listed = runZarnutil({image, "list", name}, {}, {dir.path(), {}});
        Lines lines;
        std::istringstream text(listed.out);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        // Drops only the header line; an empty output yields an empty vector rather than an error.
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
};

// Parses each output line as one JSON value; output ending in a newline gives no trailing empty
// line, but a blank line in the middle would make json::parse throw.
std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
    return objects;
}

}  // namespace

// GUESS appears under three names on three disks, one in a subdirectory, and SQUARES under one
// name twice; the three-member group is expected first, and only it is flagged for different
// names.
TEST(Dups, TheSameProgramUnderThreeNamesOnThreeDisks) {
    Shelf shelf;
    shelf.image("d1.zarn", disk({{"GUESS", kGuess}, {"SQUARES", kSquares}}));
    shelf.image("d2.zarn", disk({{"SQUARES", kSquares}, {"NUMBERS", kGuess}}));
    shelf.image("sub/d3.zarn", disk({{"GUESS2", kGuess}}));
    const std::string expected =
        "same text: 3 files, different names\n"
        "  ./d1.zarn/1:GUESS\n"
        "  ./d2.zarn/1:NUMBERS\n"
        "  ./sub/d3.zarn/1:GUESS2\n"
        "\n"
        "same text: 2 files\n"
        "  ./d1.zarn/1:SQUARES\n"
        "  ./d2.zarn/1:SQUARES\n";
    // The same output is required with one job and with four, so neither the groups nor their
    // order may depend on which worker finishes first.
    for (const char* jobs : {"1", "4"}) {
        const RunResult run = shelf.dups({".", "-j", jobs});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected) << "-j " << jobs;
    }
    // The sectors agree too, but for the name in the header record.
    const RunResult sectors = shelf.dups({".", "--by", "sectors", "--format", "jsonl"});
    const std::vector<json> groups = jsonLines(sectors.out);
    // Two groups, as by text; only the first is compared in full, and each of its members has
    // similarity 1.
    ASSERT_EQ(groups.size(), 2U) << sectors.out;
    EXPECT_EQ(groups[0], json::parse(R"({"kind":"group","by":"sectors","different_names":true,"members":[
        {"path":"./d1.zarn","platter":1,"name":"GUESS","similarity":1},
        {"path":"./d2.zarn","platter":1,"name":"NUMBERS","similarity":1},
        {"path":"./sub/d3.zarn","platter":1,"name":"GUESS2","similarity":1}]})"));
}

TEST(Dups, RenumberedAndRespacedCopiesJoinOnlyWhenNormalized) {
    Shelf shelf;
    shelf.image("a.zarn", disk({{"GUESS", kGuess}}));
    shelf.image("b.zarn", disk({{"RENUM", kGuessRenumbered}}));
    shelf.image("c.zarn", disk({{"SPACED", kGuessRespaced}}));
    // Renumbering changes both the line numbers and the THEN and GOTO targets, and re-spacing
    // changes the text, so neither joins kGuess by text or by sectors: the output is empty with
    // status 0.
    for (const char* by : {"text", "sectors"}) {
        const RunResult run = shelf.dups({".", "--by", by});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "") << by;
    }
    // Only the normalized comparison puts all three together, under one heading with different
    // names.
    const RunResult normalized = shelf.dups({".", "--by", "normalized"});
    EXPECT_EQ(normalized.out,
              "same normalized text: 3 files, different names\n"
              "  ./a.zarn/1:GUESS\n"
              "  ./b.zarn/1:RENUM\n"
              "  ./c.zarn/1:SPACED\n");
}

TEST(Dups, VersionsOfAProgramAreOneFamilyWithSimilaritiesAndDiffs) {
    Shelf shelf;
    shelf.image("v1.zarn", disk({{"GUESS", kGuess}, {"SQUARES", kSquares}}));
    shelf.image("v2.zarn", disk({{"GUESS2", kGuessExtended}}));
    shelf.image("v3.zarn", disk({{"GUESS", kGuessFixed}}));

    // 12 statements in the largest; 10 of them in the first, 9 in the fixed one.
    const RunResult run = shelf.dups({".", "--near"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Members come in order of similarity, the largest first at 100%: 10 of 12 shows as 83% and 9
    // of 12 as 75%, while SQUARES, sharing 2 of its 5 statements, belongs to no family.
    EXPECT_EQ(run.out,
              "versions: 3 programs, similarity to the largest\n"
              "  100%  ./v2.zarn/1:GUESS2 (12 statements)\n"
              "   83%  ./v1.zarn/1:GUESS (10 statements)\n"
              "   75%  ./v3.zarn/1:GUESS (10 statements)\n");
    // A higher threshold: the first one is still wholly in the largest, but
    // the fixed one's 9 of 10 are no longer nearly all.
    EXPECT_EQ(shelf.dups({".", "--near", "--threshold", "0.95"}).out,
              "versions: 2 programs, similarity to the largest\n"
              "  100%  ./v2.zarn/1:GUESS2 (12 statements)\n"
              "   83%  ./v1.zarn/1:GUESS (10 statements)\n");

    // The JSONL form of the same family, now with a diff for each member.
    const RunResult diffs = shelf.dups({".", "--near", "--diff", "--format", "jsonl"});
    const std::vector<json> families = jsonLines(diffs.out);
    ASSERT_EQ(families.size(), 1U) << diffs.out;
    const json& members = families[0]["members"];
    ASSERT_EQ(members.size(), 3U);
    EXPECT_EQ(members[0]["name"], "GUESS2");
    // The largest member is the base of every diff and carries a null diff of its own.
    EXPECT_EQ(members[0]["diff"], nullptr);
    // The JSON similarity is 10/12 rounded to three decimals, which is why it compares equal to
    // the literal 0.833.
    EXPECT_EQ(members[1]["similarity"], 0.833);
    EXPECT_EQ(members[1]["statements"], 10);
    // The expected diffs are rebuilt with the same unifiedDiff from zarnutil's listings, from the
    // largest to each member, labelled path/1:name; the tool's diffs must therefore be over
    // listings as zarnutil prints them.
    const Lines largest = shelf.listing("./v2.zarn", "GUESS2");
    const std::pair<std::string, std::string> versions[] = {{"./v1.zarn", "GUESS"}, {"./v3.zarn", "GUESS"}};
    // members[1] and members[2] are v1 and v3, in the 83% then 75% order checked above.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& [image, name] = versions[i];
        const Lines expected =
            unifiedDiff(largest, shelf.listing(image, name), "./v2.zarn/1:GUESS2", image + "/1:" + name);
        // Guards against both sides being empty, which would let the comparison pass trivially.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(members[i + 1]["diff"].get<Lines>(), expected) << image;
    }
    // In the text, each diff follows its member's line, indented.
    const RunResult text = shelf.dups({".", "--near", "--diff"});
    // Only the start of v1's diff is matched: its member line, then the two header lines and the
    // start of a hunk line, each indented six spaces.
    EXPECT_NE(text.out.find("   83%  ./v1.zarn/1:GUESS (10 statements)\n      --- ./v2.zarn/1:GUESS2\n"
                            "      +++ ./v1.zarn/1:GUESS\n      @@ "),
              std::string::npos)
        << text.out;
}

TEST(Dups, ImagesThatAreCopiesOrContainedInAnother) {
    Shelf shelf;
    shelf.image("a.zarn", disk({{"GUESS", kGuess}, {"SQUARES", kSquares}}));
    shelf.image("b.zarn", disk({{"GUESS", kGuess}, {"SQUARES", kSquares}}));               // the same bytes
    // Another label, another order and GUESS renamed: different bytes from a, but the same file
    // texts, so it is a copy of a by its files.
    shelf.image("c.zarn", disk({{"SQUARES", kSquares}, {"RENAMED", kGuess}}, "OTHER"));  // the same files
    // Holds a's two programs plus a third, so a, b and c are contained in d, while d, having a
    // file none of them has, is no copy of them.
    shelf.image("d.zarn", disk({{"GUESS", kGuess}, {"SQUARES", kSquares}, {"MORE", kGuessFixed}}));
    // Its only program is the text of d's MORE under another name, so e is contained in d as well.
    shelf.image("e.zarn", disk({{"ONLY", kGuessFixed}}));
    // Shares GUESS with a but lacks SQUARES, and no other image holds its extended program, so f
    // appears in no record.
    shelf.image("f.zarn", disk({{"NEW", kGuessExtended}, {"GUESS", kGuess}}));
    const RunResult run = shelf.dups({".", "--level", "image"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The copies come first, then one contained record per image, in path order.
    EXPECT_EQ(run.out,
              "copies: 3 images\n  ./a.zarn\n  ./b.zarn\n  ./c.zarn\n"
              "\n"
              "contained: ./a.zarn, all its files in\n  ./d.zarn\n"
              "\n"
              "contained: ./b.zarn, all its files in\n  ./d.zarn\n"
              "\n"
              "contained: ./c.zarn, all its files in\n  ./d.zarn\n"
              "\n"
              "contained: ./e.zarn, all its files in\n  ./d.zarn\n");
    // The JSONL records must match the text ones; comparing parsed objects makes the order of keys
    // within a line irrelevant.
    EXPECT_EQ(jsonLines(shelf.dups({".", "--level", "image", "--format", "jsonl"}).out),
              jsonLines(R"({"kind":"group","by":"image","members":[{"path":"./a.zarn"},{"path":"./b.zarn"},{"path":"./c.zarn"}]}
{"kind":"contained","path":"./a.zarn","in":["./d.zarn"]}
{"kind":"contained","path":"./b.zarn","in":["./d.zarn"]}
{"kind":"contained","path":"./c.zarn","in":["./d.zarn"]}
{"kind":"contained","path":"./e.zarn","in":["./d.zarn"]}
)"));
}

// A second run over an unchanged collection reads no image: each image is
// replaced by other bytes under its old identity, and the answers stay.
TEST(Dups, TheCacheAnswersASecondRunWithoutReadingImages) {
    Shelf shelf;
    shelf.image("v1.zarn", disk({{"GUESS", kGuess}}));
    shelf.image("v2.zarn", disk({{"GUESS2", kGuessExtended}}));
    // The same arguments serve both runs, so the later run asks for exactly what the first one
    // stored.
    const std::vector<std::string> near = {".", "--near", "--diff", "--cache", "cache", "--format", "jsonl"};
    const RunResult first = shelf.dups(near);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(jsonLines(first.out).size(), 1U);
    // Run before the images change, so its normalized groups are cached too and give a second
    // answer to check.
    const RunResult byNormalized = shelf.dups({".", "--by", "normalized", "--cache", "cache"});
    // Each image is overwritten with as many 'x' bytes as it had, and the access and modification
    // times read before the write are put back, so size and times are unchanged while every byte
    // differs.
    for (const char* name : {"./v1.zarn", "./v2.zarn"}) {
        const fs::path path = shelf.dir / name;
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const std::string junk(fs::file_size(path), 'x');
        std::ofstream(path, std::ios::binary) << junk;
        // utimensat takes the access time first, then the modification time.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // Equal output shows the cached answers were used, since the junk holds no programs to group.
    EXPECT_EQ(shelf.dups(near).out, first.out);
    EXPECT_EQ(shelf.dups({".", "--by", "normalized", "--cache", "cache"}).out, byNormalized.out);
    // Read as they are now, they are no images: nothing to group.
    const RunResult uncached = shelf.dups({".", "--near"});
    EXPECT_EQ(uncached.status, 0) << uncached.err;
    EXPECT_EQ(uncached.out, "");
}

// The search for versions keeps each image's programs in the cache; an entry
// it can't read (of an older form, say) is made again from the record.
TEST(Dups, ProgramsTheCacheHoldsInAnotherFormAreMadeAgain) {
    Shelf shelf;
    shelf.image("v1.zarn", disk({{"GUESS", kGuess}}));
    shelf.image("v2.zarn", disk({{"GUESS2", kGuessExtended}}));
    const std::vector<std::string> near = {".", "--near", "--format", "jsonl", "--cache", "cache"};
    const RunResult first = shelf.dups(near);
    ASSERT_EQ(jsonLines(first.out).size(), 1U) << first.err;
    // The programs kept for dups live under this directory inside the cache directory given by
    // --cache.
    const fs::path kept = shelf.dir / "cache" / "zarnshelf-v2" / "renderings" / "dups-programs";
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(kept)) {
        if (entry.is_regular_file()) entries.push_back(entry.path());
    }
    // One entry per image, v1 and v2.
    ASSERT_EQ(entries.size(), 2U);
    // A well-formed rendering record whose text is not encoded programs: decodeRendering accepts
    // it, so only the inner decodePrograms can reject it.
    const std::string foreign = encodeRendering({"not the programs of an image", false, std::nullopt});
    // Truncates so that no bytes of the old entry remain behind the shorter record.
    for (const fs::path& entry : entries) std::ofstream(entry, std::ios::binary | std::ios::trunc) << foreign;
    const RunResult again = shelf.dups(near);
    EXPECT_EQ(again.status, 0) << again.err;
    // The unreadable entries are made again from the images, and the output is unchanged.
    EXPECT_EQ(again.out, first.out);
    for (const fs::path& entry : entries) {
        std::ifstream in(entry, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Each entry was rewritten: it decodes as a rendering, and its text again as programs.
        const std::optional<StoredRendering> rendering = decodeRendering(bytes);
        ASSERT_TRUE(rendering) << entry;
        EXPECT_TRUE(decodePrograms(rendering->text)) << entry;
    }
}

TEST(Dups, ExitStatuses) {
    Shelf shelf;
    shelf.image("a.zarn", disk({{"GUESS", kGuess}}));
    shelf.image("b.zarn", disk({{"GUESS", kGuess}}));
    // One invocation with its expected status and a part of its standard error.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // a part of standard error; none at all when empty
    };
    // Status 1 for each rejected option or combination of options, status 2 for a path that cannot
    // be read; a single image with nothing to group still ends with status 0.
    const Case cases[] = {
        {{"./a.zarn"}, 0, ""},  // nothing found is no failure
        {{"."}, 0, ""},
        {{".", "--by", "name"}, 1, "--by takes sectors, text or normalized"},
        {{".", "--near", "--threshold", "0"}, 1, "--threshold takes a number above 0 and at most 1, not \"0\""},
        {{".", "--near", "--threshold", "1.5"}, 1, "not \"1.5\""},
        {{".", "--near", "--threshold", "0.8x"}, 1, "not \"0.8x\""},
        {{".", "--threshold", "0.9"}, 1, "--threshold and --diff go with --near"},
        {{".", "--diff"}, 1, "--threshold and --diff go with --near"},
        {{".", "--near", "--by", "text"}, 1, "--near compares statements and takes no --by"},
        {{".", "--level", "image", "--near"}, 1, "compare files, not whole images"},
        {{}, 1, "usage: zarnshelf dups"},
        {{"missing.zarn"}, 2, "missing.zarn"},
    };
    for (const Case& c : cases) {
        const RunResult run = shelf.dups(c.args);
        EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args) << run.err;
        // An empty expected message means standard error itself must be empty, not that any text
        // is allowed.
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "") << testing::PrintToString(c.args);
        } else {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        }
    }
    // An image that can't be read is said, and the others are still grouped.
    std::ofstream(shelf.dir / "broken.zarn", std::ios::binary) << std::string("WANG\0", 5) << "short";
    const RunResult broken = shelf.dups({"."});
    // One unreadable image makes the status 2 even though the other images are still grouped and
    // printed.
    EXPECT_EQ(broken.status, 2);
    EXPECT_NE(broken.err.find("broken.zarn"), std::string::npos) << broken.err;
    EXPECT_EQ(broken.out, "same text: 2 files\n  ./a.zarn/1:GUESS\n  ./b.zarn/1:GUESS\n");
}

// A catalog run fills the cache, but only a run that needs them reads the
// programs' fingerprints back; where they are missing, the images are read
// again and the families are the same.
TEST(Dups, FingerprintsMissingFromTheCacheAreWorkedOutAgain) {
    Shelf shelf;
    shelf.image("v1.zarn", disk({{"GUESS", kGuess}}));
    shelf.image("v2.zarn", disk({{"GUESS2", kGuessExtended}}));
    const RunResult uncached = shelf.dups({".", "--near", "--format", "jsonl"});
    ASSERT_EQ(jsonLines(uncached.out).size(), 1U) << uncached.err;
    // A catalog run over the same images fills the cache, the statements directory checked next
    // included.
    ASSERT_EQ(runZarnshelf({"catalog", ".", "--cache", "cache"}, shelf.dir.path()).status, 0);

    const fs::path statements = shelf.dir / "cache" / "zarnshelf-v2" / "statements";
    ASSERT_TRUE(fs::is_directory(statements));
    // With the statements gone, a second catalog run must succeed without making them again.
    fs::remove_all(statements);
    EXPECT_EQ(runZarnshelf({"catalog", ".", "--cache", "cache"}, shelf.dir.path()).status, 0);
    EXPECT_FALSE(fs::exists(statements));  // the catalog does without them
    // The dups run needs the statements, so it reads the images again and must reach the same
    // families as the run without a cache.
    EXPECT_EQ(shelf.dups({".", "--near", "--format", "jsonl", "--cache", "cache"}).out, uncached.out);
    std::size_t stored = 0;
    // Counts the regular files now present; adding a bool adds 0 or 1.
    for (const auto& entry : fs::recursive_directory_iterator(statements)) stored += entry.is_regular_file();
    // One statements entry per image, written back by the dups run.
    EXPECT_EQ(stored, 2U);
}
