// End-to-end: the compare command on two platters of one image and on two
// images, with its detail modes, its argument errors and names that do not
// lead to exactly one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "compose/CatalogBuilder.h"
#include "compose/DataFileBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ImageBuilder.h"
#include "compose/basicTokenizer.h"
#include "fixture/ShellTexts.h"
#include "fixture/TempDir.h"
#include "fixture/ZarnProcess.h"

namespace fs = std::filesystem;

namespace {

const std::string kCompareHelp = longHelpText("compare");

const std::string kChangedLeft = "10 PRINT 1\n20 PRINT 2\n30 PRINT 3\n";
const std::string kChangedRight = "10 PRINT 1\n20 PRINT 9\n30 PRINT 3\n";

// A program's records with bytes after the terminator of the record that
// holds its lines (the trailer of a short program), which no reader looks
// at: other sectors, the same listing.
std::vector<Sector> withJunkAfterTerminator(std::vector<Sector> records) {
    Sector& lines = records.at(1);
    const Byte end = (lines[0] & 0x20) != 0 ? 0xFE : 0xFD;
    const auto terminator = std::find(lines.begin() + 1, lines.end(), end);
    EXPECT_NE(terminator, lines.end());
    std::fill(terminator + 1, lines.end(), Byte{0x55});
    return records;
}

// The same program with the flag bit in every record's control byte.
std::vector<Sector> flagged(std::vector<Sector> records) {
    for (Sector& record : records) record[0] |= 0x10;
    return records;
}

std::vector<Sector> dataFile(const char* number) { return DataFileBuilder().number(number).endOfData().sectors(); }

// A catalog on `platter` holding, from sector 10 on, the files both
// platters share; they differ as their names say.
void sharedFiles(ImageBuilder& image, int platter) {
    CatalogBuilder cat(image, platter);
    cat.header(IndexStyle::Old, 2, 100, image.sectorsPerPlatter() - 1);
    FileLayout files(cat);
    const bool right = platter == 1;
    int next = 10;
    next = files.program("SAME", "10 REM SAME\n20 PRINT 1\n", next) + 1;
    const std::vector<Sector> repacked = tokenizeProgram("REPACKED", "10 PRINT 2\n");
    next = files.file("REPACKED", FileType::Program, right ? withJunkAfterTerminator(repacked) : repacked, next) + 1;
    next = files.program("CHANGED", right ? kChangedRight : kChangedLeft, next) + 1;
    next = files.program("LONGER", right ? "10 PRINT 1\n20 PRINT 2\n" : "10 PRINT 1\n", next) + 1;
    const std::vector<Sector> plain = tokenizeProgram("FLAGGED", "10 PRINT 4\n");
    next = files.file("FLAGGED", FileType::Program, right ? flagged(plain) : plain, next) + 1;
    next = files.file("DATA", FileType::Data, dataFile("1"), next) + 1;
    next = files.file("DATAX", FileType::Data, dataFile(right ? "2" : "1"), next) + 1;
    cat.add({.state = 0x11, .type = 0x80, .start = next, .end = next + 2, .name = "GONE"});
    files.program(right ? "ONLY2" : "ONLY1", "10 PRINT 5\n", next + 3);
}

ImageBuilder twoPlatters() {
    ImageBuilder image(2, 128);
    sharedFiles(image, 0);
    sharedFiles(image, 1);
    return image;
}

// Images in one folder, where the program runs and names them as typed.
struct Folder {
    TempDir dir;
    void add(const std::string& name, const ImageBuilder& image) const { image.writeTo(dir / name); }
    RunResult runFull(const std::string& image, std::vector<std::string> args) const {
        args.insert(args.begin(), image);
        return runZarnutil(args, {}, {dir.path(), {}});
    }
    std::string run(const std::string& image, std::vector<std::string> args) const {
        return runFull(image, std::move(args)).out;
    }
    // Standard error of a run that could not compare, which prints nothing
    // on standard output.
    std::string refusal(const std::string& image, std::vector<std::string> args) const {
        const RunResult result = runFull(image, std::move(args));
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
        return result.err;
    }
};

// One platter holding CHANGED as the second platter of twoPlatters has it,
// SAME, and EXTRA.
ImageBuilder otherImage() {
    ImageBuilder other(1, 64);
    CatalogBuilder cat(other);
    cat.header(IndexStyle::New, 1, 40, 63);
    FileLayout files(cat);
    files.program("CHANGED", kChangedRight, 10);
    files.program("SAME", "10 REM SAME\n20 PRINT 1\n", 20);
    files.program("EXTRA", "10 PRINT 6\n", 30);
    return other;
}

const std::string kWholeResult =
    "Mismatching files:\n"
    "['CHANGED', 'DATAX', 'FLAGGED', 'LONGER']\n"
    "Matching files:\n"
    "['DATA', 'GONE', 'REPACKED', 'SAME']\n";

const std::string kChangedDiff =
    "--- thiszarn\n"
    "+++ thatzarn\n"
    "@@ -1,4 +1,4 @@\n"
    " # Sector 0, program filename = 'CHANGED'\n"
    " 10 PRINT 1\n"
    "-20 PRINT 2\n"
    "+20 PRINT 9\n"
    " 30 PRINT 3\n";

const std::string kChangedFirstLine =
    "CHANGED has first mismatch at line 3\n"
    " left> 20 PRINT 2\n"
    "right> 20 PRINT 9\n";

}  // namespace

TEST(CompareCommand, TwoPlattersOfOneImage) {
    Folder folder;
    folder.add("disk.zarn", twoPlatters());
    const std::string forward =
        "Files on platter 1 and not platter 2:\n['ONLY1']\nFiles on platter 2 and not platter 1:\n['ONLY2']\n";
    EXPECT_EQ(folder.run("disk.zarn", {"compare", "/2"}), forward + kWholeResult);
    EXPECT_EQ(folder.run("disk.zarn", {"compare/2", "/1"}),
              "Files on platter 2 and not platter 1:\n['ONLY2']\nFiles on platter 1 and not platter 2:\n['ONLY1']\n" +
                  kWholeResult);
    // The open image's own file name is the same image: no whole-image test,
    // the platter wording.
    EXPECT_EQ(folder.run("disk.zarn", {"compare", "disk.zarn/2"}), forward + kWholeResult);
    EXPECT_EQ(folder.run("disk.zarn", {"compare", "/2", "S*", "GONE", "NOSUCH"}),
              "Matching files:\n['GONE', 'SAME']\n");
    EXPECT_EQ(folder.run("disk.zarn", {"compare", "/2", "NOSUCH", "ONLY?"}), "These disks have no files in common\n");
}

TEST(CompareCommand, DetailsOfProgramListings) {
    Folder folder;
    folder.add("disk.zarn", twoPlatters());
    const auto compare = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "compare");
        return folder.run("disk.zarn", args);
    };
    // A flag may stand anywhere; files whose listings were not compared get no detail.
    EXPECT_EQ(compare({"-v", "/2", "CHANGED", "LONGER", "FLAGGED", "DATAX"}),
              kChangedFirstLine +
                  "LONGER mismatch: left has 2 lines, right has 3 lines\n"
                  "\n"
                  "Mismatching files:\n['CHANGED', 'DATAX', 'FLAGGED', 'LONGER']\n");
    EXPECT_EQ(compare({"/2", "CHANGED", "LONGER", "-context"}),
              kChangedDiff +
                  "LONGER mismatch: left has 2 lines, right has 3 lines\n"
                  "--- thiszarn\n"
                  "+++ thatzarn\n"
                  "@@ -1,2 +1,3 @@\n"
                  " # Sector 0, program filename = 'LONGER'\n"
                  " 10 PRINT 1\n"
                  "+20 PRINT 2\n"
                  "\n"
                  "Mismatching files:\n['CHANGED', 'LONGER']\n");
    // The last flag counts.
    EXPECT_EQ(compare({"/2", "-v", "-c", "CHANGED"}), kChangedDiff + "\nMismatching files:\n['CHANGED']\n");
    EXPECT_EQ(compare({"/2", "-c", "-verbose", "CHANGED"}), kChangedFirstLine + "\nMismatching files:\n['CHANGED']\n");
    // The empty line comes with a detail mode, whether or not details were shown.
    EXPECT_EQ(compare({"/2", "DATAX"}), "Mismatching files:\n['DATAX']\n");
    EXPECT_EQ(compare({"/2", "-c", "DATAX"}), "\nMismatching files:\n['DATAX']\n");
    EXPECT_EQ(compare({"/2", "-v", "SAME", "REPACKED"}), "Matching files:\n['REPACKED', 'SAME']\n");
}

TEST(CompareCommand, TwoImages) {
    Folder folder;
    folder.add("disk.zarn", twoPlatters());
    folder.add("copy.zarn", twoPlatters());
    folder.add("relabel.zarn", twoPlatters().label("ANOTHER"));
    folder.add("other.zarn", otherImage());

    EXPECT_EQ(folder.run("disk.zarn", {"compare", "copy.zarn"}), "The two disks appear to be identical\n");
    // Another file name with the same contents: the platter named is not looked at.
    EXPECT_EQ(folder.run("copy.zarn", {"compare", "disk.zarn/2"}), "The two disks appear to be identical\n");
    EXPECT_EQ(folder.run("disk.zarn", {"compare", "relabel.zarn"}),
              "The two disks have different metadata, but identical sectors\n");
    EXPECT_EQ(folder.run("disk.zarn", {"compare", "other.zarn", "-v"}),
              "Files in \"disk.zarn\" and not in \"other.zarn\":\n"
              "['DATA', 'DATAX', 'FLAGGED', 'GONE', 'LONGER', 'ONLY1', 'REPACKED']\n"
              "Files in \"other.zarn\" and not in \"disk.zarn\":\n"
              "['EXTRA']\n" +
                  kChangedFirstLine +
                  "\n"
                  "Mismatching files:\n['CHANGED']\n"
                  "Matching files:\n['SAME']\n");
    EXPECT_EQ(folder.run("disk.zarn", {"compare/2", "other.zarn/1", "CHANGED", "SAME"}),
              "Matching files:\n['CHANGED', 'SAME']\n");
    EXPECT_EQ(folder.run("other.zarn", {"compare", "disk.zarn/2", "CHANGED", "EXTRA"}),
              "Files in \"other.zarn\" and not in \"disk.zarn\":\n['EXTRA']\nMatching files:\n['CHANGED']\n");
}

TEST(CompareCommand, ASecondImageInAnotherFolder) {
    Folder folder;
    folder.add("disk.zarn", twoPlatters());
    fs::create_directory(folder.dir / "sub");
    folder.add("sub/other.zarn", otherImage());
    // A file named "2" in a folder "x": the whole word names it, not platter 2 of "x".
    fs::create_directory(folder.dir / "x");
    folder.add("x/2", otherImage());
    const std::string absolute = (folder.dir / "sub" / "other.zarn").string();
    const std::string extra = "Files in \"sub/other.zarn\" and not in \"disk.zarn\":\n['EXTRA']\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"compare", "sub/other.zarn", "SAME", "EXTRA"}, extra + "Matching files:\n['SAME']\n", ""},
        {{"compare/2", "sub/other.zarn/1", "SAME", "EXTRA"}, extra + "Matching files:\n['SAME']\n", ""},
        {{"compare", absolute + "/1", "SAME"}, "Matching files:\n['SAME']\n", ""},
        {{"compare", "x/2", "SAME"}, "Matching files:\n['SAME']\n", ""},
        {{"compare", "sub/other.zarn/2"}, "", "The second platter specifier is greater than 1\n"},
        {{"compare", "sub/missing.zarn/2"}, "", "Couldn't open \"sub/missing.zarn\" as a Zarn image\n"},
        {{"compare", "sub/"}, "", kCompareHelp},
    };
    for (const Case& c : cases) {
        const RunResult result = folder.runFull("disk.zarn", c.args);
        EXPECT_EQ(result.out, c.out) << c.args[1];
        EXPECT_EQ(result.err, c.err) << c.args[1];
    }
}

TEST(CompareCommand, ArgumentsAndRefusals) {
    Folder folder;
    folder.add("disk.zarn", twoPlatters());
    ImageBuilder single(1, 64);
    CatalogBuilder(single).header(IndexStyle::Old, 1, 20, 63);
    folder.add("single.zarn", single);
    folder.add("nocat.zarn", ImageBuilder(1, 64).bytes(0, 0, 0, {0xFF}));
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"compare"}, kCompareHelp},
        {{"compare", "-c", "-verbose"}, kCompareHelp},
        {{"compare/all", "/2"}, kCompareHelp},
        {{"compare", "a/b/2"}, "Couldn't open \"a/b\" as a Zarn image\n"},
        {{"compare", "/"}, kCompareHelp},
        {{"compare", "disk.zarn/"}, kCompareHelp},
        {{"compare", "/2x"}, "Couldn't open \"/2x\" as a Zarn image\n"},
        {{"compare", "/1"}, "Please specify two different platters of this disk\n"},
        {{"compare/2", "/2"}, "Please specify two different platters of this disk\n"},
        {{"compare", "/3"}, "The second platter specifier is greater than 2\n"},
        {{"compare", "/99999999999999999999"}, "The second platter specifier is greater than 2\n"},
        {{"compare", "single.zarn/2"}, "The second platter specifier is greater than 1\n"},
        {{"compare", "/0"}, "The second platter specifier must be at least 1\n"},
        {{"compare", "missing.zarn"}, "Couldn't open \"missing.zarn\" as a Zarn image\n"},
        {{"compare", "nocat.zarn"}, "Platter 1 of \"nocat.zarn\" doesn't appear to have a catalog\n"},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(folder.refusal("disk.zarn", args), expected) << args.back();
    EXPECT_EQ(folder.refusal("single.zarn", {"compare", "/1"}), "Please specify two different platters of this disk\n");
    EXPECT_EQ(folder.run("disk.zarn", {"compare", "single.zarn"}), "These disks have no files in common\n");
    // Nothing was written to either image.
    EXPECT_EQ(readFileBytes(folder.dir / "disk.zarn"), twoPlatters().image());
}

// Names that do not lead to exactly one file on a side, and a second
// platter without a catalog.
TEST(CompareCommand, NamesWithoutExactlyOneFile) {
    ImageBuilder image(3, 64);
    image.bytes(2, 0, 0, {0xFF});  // an index type that no catalog has
    CatalogBuilder left(image, 0);
    left.header(IndexStyle::Old, 2, 40, 63);
    FileLayout leftFiles(left);
    leftFiles.program("A", "10 PRINT 1\n", 10);
    // Filed outside its home bucket, behind the home bucket's empty slots:
    // listed in the index, but lookup by name never reaches it.
    left.place(CatalogBuilder::entryNumber(1 - left.homeBucket("HIDDEN"), 3),
               {.state = 0x10, .type = 0x80, .start = 20, .end = 23, .name = "HIDDEN"});
    left.controlRecord(23, FileType::Program, 4);
    placeSectors(image, 0, 20, tokenizeProgram("HIDDEN", "10 PRINT 2\n"));

    CatalogBuilder right(image, 1);
    right.header(IndexStyle::Old, 2, 40, 63);
    FileLayout rightFiles(right);
    rightFiles.program("A", "10 PRINT 1\n", 10);
    // A name that differs from "A" only in trailing white space.
    rightFiles.program("A\t", "10 PRINT 1\n", 15);
    rightFiles.program("HIDDEN", "10 PRINT 2\n", 20);

    Folder folder;
    folder.add("disk.zarn", image);
    const std::string notice =
        "These platters have no catalog: 3\nSome commands will not be useful for those platters.\n";
    EXPECT_EQ(folder.run("disk.zarn", {"compare", "/2"}),
              notice +
                  "More than one file on platter 2 is named 'A'; counted as mismatching\n"
                  "File 'HIDDEN' is listed on platter 1 but can't be found by its name; counted as mismatching\n"
                  "Mismatching files:\n['A', 'HIDDEN']\n");
    EXPECT_EQ(folder.run("disk.zarn", {"compare/2", "/1", "HIDDEN"}),
              notice +
                  "File 'HIDDEN' is listed on platter 1 but can't be found by its name; counted as mismatching\n"
                  "Mismatching files:\n['HIDDEN']\n");
    const RunResult noCatalog = folder.runFull("disk.zarn", {"compare", "/3"});
    EXPECT_EQ(noCatalog.out, notice);
    EXPECT_EQ(noCatalog.err, "Platter 3 doesn't appear to have a catalog\n");
    EXPECT_EQ(noCatalog.status, 1);
}

// One-sided names in character-code order, each quoted and escaped as the
// name lists show them.
TEST(CompareCommand, NameListsQuoteAndEscapeNames) {
    ImageBuilder image(2, 64);
    const std::vector<std::string> leftOnly = {"\xE9T",  "T\tB",   "\xADX",   "IT'S", "Q\"'X",
                                               "B\\S",   "\x01" "C", "\xA0N", "\x7F" "D", "\xA1Z"};
    for (int platter = 0; platter < 2; ++platter) {
        CatalogBuilder cat(image, platter);
        cat.header(IndexStyle::Old, 2, 40, 63);
        // Scratched entries: named in the catalog, without contents.
        cat.add({.state = 0x11, .name = "COMMON"});
        if (platter == 0) {
            for (const std::string& name : leftOnly) cat.add({.state = 0x11, .name = name});
        }
    }
    Folder folder;
    folder.add("disk.zarn", image);
    EXPECT_EQ(folder.run("disk.zarn", {"compare", "/2"}),
              "Files on platter 1 and not platter 2:\n"
              "['\\x01C', 'B\\\\S', \"IT'S\", 'Q\"\\'X', 'T\\tB', '\\x7fD', '\\xa0N', '\u00A1Z', '\\xadX', "
              "'\u00E9T']\n"
              "Matching files:\n['COMMON']\n");
}

TEST(CompareCommand, ANulByteIsPartOfTheNameInDetailLines) {
    using namespace std::string_literals;
    ImageBuilder image(2, 64);
    for (int platter = 0; platter < 2; ++platter) {
        CatalogBuilder cat(image, platter);
        cat.header(IndexStyle::Old, 1, 40, 63);
        FileLayout(cat).file("C\0G"s, FileType::Program,
                             tokenizeProgram("CHG", platter == 0 ? "10 PRINT 1\n" : "10 PRINT 9\n20 END\n"), 10);
    }
    Folder folder;
    folder.add("disk.zarn", image);
    EXPECT_EQ(folder.run("disk.zarn", {"compare", "/2", "-v"}),
              "C\0G mismatch: left has 2 lines, right has 3 lines\n"
              "C\0G has first mismatch at line 2\n"
              " left> 10 PRINT 1\n"
              "right> 10 PRINT 9\n"
              "\n"
              "Mismatching files:\n['C\\x00G']\n"s);
}
