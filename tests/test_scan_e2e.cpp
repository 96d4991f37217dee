// End-to-end: the scan command on platters without a catalog, with each
// combination of its flags and on several platters.
#include <gtest/gtest.h>

#include "compose/DataFileBuilder.h"
#include "compose/ImageBuilder.h"
#include "compose/ProgramRecords.h"
#include "compose/basicTokenizer.h"
#include "fixture/ShellTexts.h"
#include "fixture/TempDir.h"
#include "fixture/ZarnProcess.h"

namespace {

// Every run on these images prints this first, because sector 0 holds no catalog. It stays on
// standard output even when the arguments are rejected.
const std::string kNoCatalog =
    "This disk doesn't have any catalog structure.\nSome commands will not be useful for this disk.\n";
// The rejected-argument cases below expect exactly this text on standard error.
const std::string kScanHelp = longHelpText("scan");

// Holds one composed image on disk for as long as the object lives. Each run is given the image's
// path as its first argument.
struct ImageFile {
    TempDir dir;
    std::string path;
    // The path is built from `dir`, so `dir` must stay declared before `path`. Members are
    // constructed in declaration order.
    explicit ImageFile(const ImageBuilder& builder) : path((dir / "disk.zarn").string()) { builder.writeTo(path); }
    // The arguments are taken by value, so putting the image path in front leaves the caller's
    // vector untouched.
    RunResult runFull(std::vector<std::string> args) const {
        args.insert(args.begin(), path);
        return runZarnutil(args);
    }
    std::string run(std::vector<std::string> args) const { return runFull(std::move(args)).out; }
};

// Sector 0's first byte on a platter without a catalog.
constexpr Byte kNoIndexType = 0xFF;

// One tokenized line, "10 PRINT 1", reused as the body of every fragment.
const Bytes kLine = programLine(10, "PRINT 1");

// One platter of every kind of file and fragment, and empty sectors between.
ImageBuilder mixedPlatter() {
    // One platter of 64 sectors. The expected output below shows each piece in the sector range it
    // is placed at.
    ImageBuilder image(1, 64);
    image.bytes(0, 0, 0, {kNoIndexType});
    // The name is given as UTF-8. The scan output shows its last character as the escape \E9,
    // 'BOWL\E9', in sectors 2 to 3.
    placeSectors(image, 0, 2, tokenizeProgram("BOWL\u00E9", "10 PRINT \"STRIKE\"\n20 GOTO 10\n"));
    // A header and a body with no trailer, at sectors 6 to 7.
    placeSectors(image, 0, 6, {programHeaderRecord("TAILLESS"), programBodyRecord({kLine})});
    // A body and a trailer with no header, at sectors 10 to 11.
    placeSectors(image, 0, 10, {programBodyRecord({kLine}), programTrailerRecord({kLine})});
    // Two bodies alone, at sectors 13 to 14: neither a header nor a trailer.
    placeSectors(image, 0, 13, {programBodyRecord({kLine}), programBodyRecord({kLine})});
    // A one-sector logical record, then one of two sectors, then the marker.
    DataFileBuilder data;
    data.number("1.5").endRecord();
    // Three 100-character strings, 'A' to 'C', cannot share one sector, so this record spans two.
    // The file then covers sectors 16 to 19 and is named DAT00016 after its first sector.
    for (int i = 0; i < 3; ++i) data.string(std::string(100, 'A' + i));
    data.endOfData();
    placeSectors(image, 0, 16, data.sectors());
    // A logical record cut off after its second sector.
    DataFileBuilder cut;
    // Five 100-character strings make a record longer than two sectors. Only the first two are
    // placed, at 21 to 22, so the scan reports a data fragment named DF_00021.
    for (int i = 0; i < 5; ++i) cut.string(std::string(100, 'a' + i));
    cut.endRecord();
    placeSectors(image, 0, 21, {cut.sectors()[0], cut.sectors()[1]});
    // A program that the platter's end leaves open is not reported.
    placeSectors(image, 0, 62, {programHeaderRecord("CUT"), programBodyRecord({kLine})});
    return image;
}

}  // namespace

TEST(ScanCommand, FlagsChooseWholeFilesAndFragments) {
    ImageFile image(mixedPlatter());
    const std::string whole =
        "Sector     2 to     3: name='BOWL\\E9' [ program ]\n"
        "Sector    16 to    19: name='DAT00016' [ data ]\n";
    const std::string fragments =
        "Sector     6 to     7: [ no trailer record ]\n"
        "Sector    10 to    11: [ no header record ]\n"
        "Sector    13 to    14: [ no header nor trailer records ]\n"
        "Sector    21 to    22: name='DF_00021' [ data fragment ]\n";
    // A plain scan lists only the two whole files and counts the four fragments it hides: sectors
    // 6, 10, 13 and 21.
    EXPECT_EQ(image.run({"scan"}),
              kNoCatalog + whole + "(4 fragmentary files not shown. use 'scan -all' to see everything.\n");
    // With -all, whole files and fragments are interleaved in sector order.
    EXPECT_EQ(image.run({"scan", "-all"}), kNoCatalog +
                                               "Sector     2 to     3: name='BOWL\\E9' [ program ]\n"
                                               "Sector     6 to     7: [ no trailer record ]\n"
                                               "Sector    10 to    11: [ no header record ]\n"
                                               "Sector    13 to    14: [ no header nor trailer records ]\n"
                                               "Sector    16 to    19: name='DAT00016' [ data ]\n"
                                               "Sector    21 to    22: name='DF_00021' [ data fragment ]\n");
    EXPECT_EQ(image.run({"scan", "-bad"}), kNoCatalog + fragments);
    // -all followed by -bad gives the same output as -bad alone.
    EXPECT_EQ(image.run({"scan", "-all", "-bad"}), kNoCatalog + fragments);
    // Any other order or word shows the command's syntax.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"scan", "-bad", "-all"}, {"scan", "-all", "x"}, {"scan", "all"}}) {
        // The banner still reaches standard output before the arguments are refused.
        const RunResult result = image.runFull(args);
        EXPECT_EQ(result.out, kNoCatalog) << args[1];
        EXPECT_EQ(result.err, kScanHelp) << args[1];
    }
}

TEST(ScanCommand, EveryPlatterUnderItsBanner) {
    // Three platters of 32 sectors, each marked below as having no catalog.
    ImageBuilder builder(3, 32);
    for (int p = 0; p < 3; ++p) builder.bytes(p, 0, 0, {kNoIndexType});
    // Platter 1: fragments only; platter 2: one whole program; platter 3: nothing.
    placeSectors(builder, 0, 3, {programBodyRecord({kLine}), programBodyRecord({kLine})});
    placeSectors(builder, 0, 8, {programTrailerRecord({kLine})});
    // Builder platter 1 is shown as platter 2, with the program in sectors 1 to 2.
    placeSectors(builder, 1, 1, tokenizeProgram("P2", "10 END\n"));
    ImageFile image(builder);
    EXPECT_EQ(image.run({"scan/all"}), kNoCatalog +
                                           "======== platter 1 ========\n"
                                           "(2 fragmentary files not shown. use 'scan -all' to see everything.\n"
                                           "======== platter 2 ========\n"
                                           "Sector     1 to     2: name='P2' [ program ]\n"
                                           "======== platter 3 ========\n"
                                           "Didn't identify any program files\n");
    // With -bad, platter 2 prints nothing under its banner because its one whole program is
    // hidden. Only platter 3, which holds nothing at all, says so.
    EXPECT_EQ(image.run({"scan/all", "-bad"}), kNoCatalog +
                                                   "======== platter 1 ========\n"
                                                   "Sector     3 to     4: [ no header nor trailer records ]\n"
                                                   "Sector     8 to     8: [ no header record ]\n"
                                                   "======== platter 2 ========\n"
                                                   "======== platter 3 ========\n"
                                                   "Didn't identify any program files\n");
    // One platter: no banner.
    EXPECT_EQ(image.run({"scan/2", "-all"}), kNoCatalog + "Sector     1 to     2: name='P2' [ program ]\n");
    // A single chosen platter is printed without a banner.
    EXPECT_EQ(image.run({"scan/3"}), kNoCatalog + "Didn't identify any program files\n");
}
