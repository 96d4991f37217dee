// The file check and the catalog header tests, on images composed here; the
// index walk and the `check` command are covered end to end.
#include <gtest/gtest.h>

#include "analysis/check.h"
#include "compose/CatalogBuilder.h"
#include "compose/DataFileBuilder.h"
#include "compose/EditFileBuilder.h"
#include "compose/FileLayout.h"
#include "compose/basicTokenizer.h"
#include "disk/zarnlib.h"
#include "fixture/Handlers.h"
#include "fixture/Messages.h"
#include "fixture/LoadedImage.h"
#include "handlers/handlerList.h"

namespace {

// The one BASIC source every program in these tests is tokenized from, so files differ only in
// name, placement and catalog entry.
const char* const kSource = "10 PRINT \"HELLO\"\n20 END \n";

// One platter holding a file of every kind that the file check tells apart.
ImageBuilder fileKinds() {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    // One index sector, with both the current end and the end of the catalog area at sector 99,
    // the platter's last.
    cat.header(IndexStyle::Old, 1, 99, 99);
    FileLayout files(cat);
    files.program("GOOD", kSource, 10);
    // Tokenized under the name OTHER but cataloged as RENAMED: the header block and the index
    // disagree, which the check only warns about.
    files.file("RENAMED", FileType::Program, tokenizeProgram("OTHER", kSource), 15);
    // The control record claims one sector more than the program has.
    const int usedUpEnd = files.program("USEDUP", kSource, 20, 1);
    // The report weighs this claim of 4 against the 3 sectors the program takes.
    cat.controlRecord(usedUpEnd, FileType::Program, 4);
    // One record of a number and a string; BROKEN, ADDRS and SCRATCH all hold these same sectors.
    const std::vector<Sector> data = DataFileBuilder().number("1").string("A").endRecord().endOfData().sectors();
    // Data content under a program type: no handler accepts it, so the verdict is bad with the
    // handler named "unknown".
    files.file("BROKEN", FileType::Program, data, 25);
    // A type-1 EDIT file cataloged as data: the EDIT handler accepts it and its name appears in
    // the verdict.
    files.file("NOTES", FileType::Data, EditFileBuilder::type1("NOTES").line("HELLO").sectors(), 30);
    files.file("ADDRS", FileType::Data, data, 35);
    files.file("JUNK", FileType::Data, std::vector<Sector>(2), 40);
    // The expected verdict is bad and unknown with no report, the same as for the data in BROKEN.
    files.file("PRIME", FileType::Program2, tokenizeProgram("PRIME", kSource), 45);
    // Type 0x13 accepts either control flag; a program flag of 0xA0 is wrong.
    cat.add({.type = 0x13, .start = 50, .end = 52, .name = "ODDTYPE"});
    cat.controlRecord(52, FileType::Program, 3);
    // The entry keeps the builder's default type, and the data control record at 57 fails the
    // check against it.
    cat.add({.start = 55, .end = 57, .name = "NOCTRL"});
    cat.controlRecord(57, FileType::Data, 3);
    placeSectors(image, 0, 60, data);
    // Scratched: the expected verdict is good with no report, though its sectors hold data under a
    // type of 0x00.
    cat.add({.state = IndexRecord::kScratched, .type = 0x00, .start = 60, .end = 62, .name = "SCRATCH"});
    cat.controlRecord(62, FileType::Data, 3);
    return image;
}

// An EDIT handler that accepts every run with one warning.
class WarningEditHandler : public ZarnHandler_base {
public:
    std::string name() const override { return "edit"; }
    CheckStatus checkBlocks(const SectorList&, Options& opts) override {
        // status(start, opts) is judged from what was raised since start, so this single warning
        // gives an accepted run with warnings.
        const long start = beginCheck(opts);
        warning(start, "odd line");
        return status(start, opts);
    }
};

}  // namespace

TEST(CheckFile, VerdictsAndReportsOfEachKindOfFile) {
    LoadedImage loaded(fileKinds());
    struct Case {
        const char* name;
        FileVerdict verdict;
        std::string report;
    };
    // Each verdict is {bad, handler}: USEDUP and RENAMED show that warnings alone make a file bad,
    // and a good file may name no handler, as GOOD and ADDRS do.
    const std::vector<Case> cases = {
        {"GOOD", {false, ""}, ""},
        {"RENAMED", {true, ""}, "RENAMED warnings: \n     file RENAMED's header block indicates file name 'OTHER'\n"},
        {"USEDUP", {true, ""}, "USEDUP warnings: \n     catalog claims 4 used sectors, but file uses 3 sectors\n"},
        {"BROKEN", {true, "unknown"}, ""},
        {"NOTES", {false, "edit"}, ""},
        {"ADDRS", {false, ""}, ""},
        {"JUNK", {true, "unknown"}, ""},
        {"PRIME", {true, "unknown"}, ""},
        {"ODDTYPE", {true, ""}, "ODDTYPE has unknown file type\n"},
        {"NOCTRL", {true, ""}, "NOCTRL doesn't have a plausible file control record\n"},
        {"SCRATCH", {false, ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZarnFilename name = ZarnFilename::fromBytes(c.name);
        CollectedMessages findings;
        EXPECT_EQ(checkFile(loaded.disk(), 0, name, handlers(), findings), c.verdict);
        EXPECT_EQ(textOf(findings), c.report);
    }
    // Checking only reads: no file in the image is written.
    EXPECT_FALSE(loaded.disk().isDirty());
}

TEST(CheckFile, AnEditFileAcceptedWithWarningsIsBad) {
    LoadedImage loaded(fileKinds());
    WarningEditHandler edit;
    // The real BASIC and data handlers around the warning EDIT handler, so only the EDIT verdict
    // changes from the one NOTES gets above.
    const std::array<ZarnHandler_base*, 3> list = {handlers()[kBasicHandler], &edit, handlers()[kDataHandler]};
    CollectedMessages findings;
    // NOTES was good with the real EDIT handler; the single warning turns the same acceptance bad.
    EXPECT_EQ(checkFile(loaded.disk(), 0, ZarnFilename::fromBytes("NOTES"), list, findings), FileVerdict(true, "edit"));
    EXPECT_EQ(textOf(findings), "NOTES warnings: \n     odd line\n");
}

namespace {

// Counts the checks that reach a handler.
class CountingHandler : public ZarnHandler_base {
public:
    // Holds the real handler by reference, so that handler must outlive this one.
    explicit CountingHandler(ZarnHandler_base& real) : real_(real) {}
    std::string name() const override { return real_.name(); }
    std::string fileType() const override { return real_.fileType(); }
    // Counts every call, then forwards it unchanged, so verdicts match those of the real handlers.
    CheckStatus checkBlocks(const SectorList& blocks, Options& opts) override {
        ++checks;
        return real_.checkBlocks(blocks, opts);
    }
    int checks = 0;

private:
    ZarnHandler_base& real_;
};

}  // namespace

TEST(FileVerdicts, EntriesSharingAnExtentAreCheckedOnceWithTheSameVerdict) {
    ImageBuilder image(1, 60);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 59, 59);
    FileLayout files(cat);
    const std::vector<Sector> data = DataFileBuilder().number("1").endRecord().endOfData().sectors();
    const int shared = files.file("A", FileType::Data, data, 10);
    // B and C are data entries over A's extent, so all three share one check.
    cat.add({.type = 0x00, .start = 10, .end = shared, .name = "B"});
    cat.add({.type = 0x00, .start = 10, .end = shared, .name = "C"});
    files.file("D", FileType::Data, data, 20);
    // A program is checked against its own name: OTHER's header names PROG.
    const int program = files.program("PROG", kSource, 30);
    // OTHER and PROG2 cover PROG's extent, but each is still checked under its own name.
    cat.add({.type = 0x80, .start = 30, .end = program, .name = "OTHER"});
    cat.add({.type = 0x80, .start = 30, .end = program, .name = "PROG2"});
    LoadedImage loaded(image);

    CountingHandler basic(*handlers()[kBasicHandler]);
    CountingHandler edit(*handlers()[kEditHandler]);
    CountingHandler dataHandler(*handlers()[kDataHandler]);
    const std::array<ZarnHandler_base*, 3> list = {&basic, &edit, &dataHandler};
    FileVerdicts verdicts(loaded.disk(), 0, list);
    // A and OTHER come twice: repeats must be answered without another check.
    for (const char* name : {"A", "B", "C", "D", "PROG", "OTHER", "PROG2", "A", "OTHER"}) {
        const ZarnFilename filename = ZarnFilename::fromBytes(name);
        NoMessages unread;
        // Every cached verdict matches an uncached checkFile with the real handlers; NoMessages
        // drops its findings.
        EXPECT_EQ(verdicts.of(filename), checkFile(loaded.disk(), 0, filename, handlers(), unread)) << name;
    }
    EXPECT_EQ(verdicts.of(ZarnFilename::fromBytes("OTHER")), FileVerdict(true, ""));
    // The data extents, each refused by the EDIT check first, and the three program names.
    EXPECT_EQ(edit.checks, 2);
    EXPECT_EQ(dataHandler.checks, 2);
    // PROG, OTHER and PROG2 once each, with the repeated OTHER not checked again.
    EXPECT_EQ(basic.checks, 3);
}

TEST(CheckCatalog, EveryFileIsCheckedAndAnyBadOneFails) {
    LoadedImage loaded(fileKinds());
    CollectedMessages findings;
    // True because some file is bad; BROKEN, JUNK and PRIME are bad but add no text, so only four
    // reports appear, in catalog order.
    EXPECT_TRUE(checkCatalog(loaded.disk(), 0, handlers(), findings));
    EXPECT_EQ(textOf(findings),
              "RENAMED warnings: \n     file RENAMED's header block indicates file name 'OTHER'\n"
              "USEDUP warnings: \n     catalog claims 4 used sectors, but file uses 3 sectors\n"
              "ODDTYPE has unknown file type\n"
              "NOCTRL doesn't have a plausible file control record\n");

    ImageBuilder image(1, 40);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 39, 39);
    FileLayout files(cat);
    files.program("GOOD", kSource, 10);
    // A type-2 EDIT file, next to the type-1 one above, is also accepted.
    files.file("NOTES", FileType::Data, EditFileBuilder::type2("NOTES").line("X").sectors(), 20);
    LoadedImage good(image);
    CollectedMessages none;
    EXPECT_FALSE(checkCatalog(good.disk(), 0, handlers(), none));
    // The platter check agrees and stays silent when the header and every file are sound.
    EXPECT_FALSE(checkPlatter(good.disk(), 0, handlers(), none));
    EXPECT_TRUE(none.empty());
}

TEST(CheckCatalogIndexes, HeaderTestsInOrderTheFirstThatHoldsDecides) {
    struct Case {
        const char* what;
        int indexSectors;
        int currentEnd;
        int endCatalogArea;
        std::string message;  // after the platter's description
        bool result;
    };
    // 40 sectors per platter.
    const std::vector<Case> cases = {
        {"no index sectors", 0, 50, 60, " has no catalog", false},
        {"index as large as the disk", 40, 50, 60, " reports an index that larger than the disk", true},
        {"catalog area past the disk", 2, 10, 40, " reports a last catalog sector that is larger than the disk size",
         true},
        {"catalog area ends at the index", 2, 1, 2,
         " reports a last catalog sector that is inside the catalog index area", true},
        {"catalog area field of 0", 2, -1, -1, " reports a last catalog sector that is inside the catalog index area",
         true},
        {"more in use than available", 2, 30, 29, " supposedly has more cataloged sectors in use than available",
         true},
        {"sound header", 2, 29, 39, "", false},
        {"nothing in use yet", 2, -1, 3, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs on a one-platter and a two-platter image, with the catalog on the last
        // platter, so only the description in the message differs.
        for (int platters : {1, 2}) {
            ImageBuilder image(platters, 40);
            CatalogBuilder(image, platters - 1).header(IndexStyle::Old, c.indexSectors, c.currentEnd, c.endCatalogArea);
            LoadedImage loaded(image);
            const std::string desc = platters == 1 ? "The disk" : "Platter 2";
            CollectedMessages findings;
            // The result marks a header fault: "no index sectors" is reported yet returns false,
            // as a platter without a catalog is not an error.
            EXPECT_EQ(checkCatalogIndexes(loaded.disk(), platters - 1, findings), c.result);
            // A case with no message expects no findings at all, not an empty line.
            EXPECT_EQ(textOf(findings), !c.message.empty() ? desc + c.message + "\n" : "");
        }
    }
}
