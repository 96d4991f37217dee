// The program file check: record sequence, control bytes, header names and
// the line structure of body and trailer records.
#include <gtest/gtest.h>

#include <memory>

#include "compose/CatalogBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ProgramRecords.h"
#include "compose/basicTokenizer.h"
#include "fixture/ImageFile.h"
#include "handlers/zarnHandler_basic.h"

namespace {

// Options for one check call. start is the first sector's number, and fields not given stay unset
// in Options.
struct CheckRun {
    long start = 100;
    std::optional<long> used{};
    std::optional<std::string> cat_fname{};
    std::optional<int> warnlimit{};
};

// A fresh handler and a fresh Options for each call, so no state carries over between cases.
CheckStatus check(const SectorList& run, const CheckRun& how = {}) {
    ZarnHandler_basic handler;
    Options opts;
    opts.sector = how.start;
    opts.used = how.used;
    opts.cat_fname = how.cat_fname;
    opts.warnlimit = how.warnlimit;
    return handler.checkBlocks(run, opts);
}

// Lets cases pass owned sectors; a temporary vector lives until the end of the full expression,
// which covers the call.
CheckStatus check(const std::vector<Sector>& run, const CheckRun& how = {}) { return check(viewsOf(run), how); }

// A record from its leading bytes; the rest of the sector is 0x00.
Sector record(std::initializer_list<Byte> bytes) {
    // Value-initialization zeroes every byte, so only the given leading bytes are set.
    Sector sector{};
    std::copy(bytes.begin(), bytes.end(), sector.begin());
    return sector;
}

// Three records: header, a body holding two 106-byte lines, the trailer holding one.
std::vector<Sector> threeRecordFile() {
    // A line of 100 characters takes 106 bytes: the 0xFF token, two BCD number bytes, the text,
    // and 0x0D 0x00 0x00 (1 + 2 + 100 + 3).
    const std::string text(100, 'A');
    std::vector<Sector> file = programFile("PROG", {programLine(10, text), programLine(20, text), programLine(30, text)});
    // The cases' sector numbers assume the header at 100, the body at 101 and the trailer at 102,
    // so this checks that programFile gave three records.
    EXPECT_EQ(file.size(), 3u);
    return file;
}

const std::vector<Bytes> kTwoLines = {programLine(10, "PRINT \"HI\""), programLine(9999, std::string_view("\xA0X", 2))};

}  // namespace

TEST(BasicCheck, WellFormedFileAndTheCatalogUsedCount) {
    struct Case {
        std::optional<long> used;
        std::vector<std::string> warnings;
    };
    // The file spans sectors 100 to 102, and the count is the trailer's sector minus start plus 2,
    // so 102 - 100 + 2 = 4. Only 4, or no count at all, passes; 3 and 5 each give one warning.
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {4, {}},
        {5, {"catalog claims 5 used sectors, but file uses 4 sectors"}},
        {3, {"catalog claims 3 used sectors, but file uses 4 sectors"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used.value_or(-1));
        const CheckStatus status = check(threeRecordFile(), {.start = 100, .used = c.used});
        EXPECT_TRUE(status.errors.empty());
        EXPECT_EQ(status.warnings, c.warnings);
        // With no warning limit set, one warning is enough to mark the run failed.
        EXPECT_EQ(status.failed, !c.warnings.empty());
        // The used-count warning is recorded at the trailer, sector 102.
        EXPECT_EQ(status.lastsec, c.warnings.empty() ? 102 : 101);
    }
}

TEST(BasicCheck, UsedCountIsComparedOnlyWhenATrailerWasSeenAboveSectorZero) {
    // No trailer: all records valid, no comparison.
    std::vector<Sector> noTrailer = threeRecordFile();
    // Dropping the trailer leaves the header at 100 and the body at 101. The used count of 9 is
    // never compared, so the run passes with lastsec 101.
    noTrailer.pop_back();
    CheckStatus status = check(noTrailer, {.start = 100, .used = 9});
    EXPECT_FALSE(status.failed);
    EXPECT_EQ(status.lastsec, 101);

    // A lone trailer record at sector 0 is never compared.
    status = check(std::vector<Sector>{programTrailerRecord(kTwoLines)}, {.start = 0, .used = 7});
    EXPECT_FALSE(status.failed);
    EXPECT_EQ(status.lastsec, 0);

    // At sector 1 it is: 1 - 1 + 2 = 2 sectors.
    status = check(std::vector<Sector>{programTrailerRecord(kTwoLines)}, {.start = 1, .used = 7});
    EXPECT_EQ(status.warnings, std::vector<std::string>{"catalog claims 7 used sectors, but file uses 2 sectors"});
}

TEST(BasicCheck, SingleRecordsOfEveryKindPassOnTheirOwn) {
    const std::vector<std::pair<const char*, Sector>> cases = {
        {"body", programBodyRecord(kTwoLines)},
        {"trailer", programTrailerRecord(kTwoLines)},
        {"header, no name comparison without a catalog name", programHeaderRecord("ANYNAME")},
        {"body without lines", programBodyRecord({})},
        {"blanks before a line and before the terminator",
         record({0x00, ' ', ' ', 0xFF, 0x01, 0x00, 'X', 0x0D, 0x00, 0x00, ' ', ' ', 0xFD})},
        {"0xFD inside a trailer's line text", programTrailerRecord({programLine(5, std::string_view("A\xFD" "B"))})},
        {"low control bits ignored", programBodyRecord(kTwoLines, 0x07)},
    };
    for (const auto& [what, sector] : cases) {
        SCOPED_TRACE(what);
        const CheckStatus status = check(std::vector<Sector>{sector}, {.start = 37});
        // gtest evaluates a streamed message only when the expectation fails, so front() is called
        // only on a non-empty vector.
        EXPECT_TRUE(status.errors.empty()) << status.errors.front();
        EXPECT_TRUE(status.warnings.empty()) << status.warnings.front();
        // A clean single record leaves lastsec at its own sector, 37.
        EXPECT_EQ(status.lastsec, 37);
    }
}

TEST(BasicCheck, ControlBytesFollowTheHeadersFlag) {
    struct Case {
        const char* what;
        std::vector<Sector> run;
        std::vector<std::string> warnings;
    };
    // The expected byte follows from the header. 0x50 carries the 0x10 flag, so a body must be
    // 0x10 and a trailer 0x30 (0x20 | 0x10). With no header, 0x00 is expected. A header of 0x60 is
    // expected as 0x40.
    const std::vector<Case> cases = {
        {"flag set without a header", {programBodyRecord(kTwoLines, 0x10)},
         {"sector 100 has control byte of 0x10; 0x00 expected"}},
        {"flag carried through the file",
         {programHeaderRecord("P", 0x50), programBodyRecord(kTwoLines, 0x10), programTrailerRecord(kTwoLines, 0x30)},
         {}},
        {"flag missing after a flagged header",
         {programHeaderRecord("P", 0x50), programBodyRecord(kTwoLines, 0x00), programTrailerRecord(kTwoLines, 0x30)},
         {"sector 101 has control byte of 0x00; 0x10 expected"}},
        {"flag missing on the trailer",
         {programHeaderRecord("P", 0x50), programTrailerRecord(kTwoLines, 0x20)},
         {"sector 101 has control byte of 0x20; 0x30 expected"}},
        {"header bit with the trailer bit",
         {programHeaderRecord("P", 0x60)},
         {"sector 100 has control byte of 0x60; 0x40 expected"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With no warning limit, the walk stops after the first record that draws a warning, so
        // each case reports one.
        const CheckStatus status = check(c.run);
        EXPECT_TRUE(status.errors.empty());
        EXPECT_EQ(status.warnings, c.warnings);
    }
}

TEST(BasicCheck, HeaderBitWithTrailerBitEndsTheFileAsATrailer) {
    // With room for warnings the walk would go on, but the trailer bit ends it:
    // the header record after it (an error if examined) is never looked at.
    const std::vector<Sector> run = {programHeaderRecord("PROG", 0x60), programHeaderRecord("PROG")};
    // The limit of 9 lets all three warnings through without failing. The used count is 100 - 100
    // + 2 = 2, which differs from the claimed 4.
    const CheckStatus status = check(run, {.start = 100, .used = 4, .cat_fname = "OTHER", .warnlimit = 9});
    EXPECT_TRUE(status.errors.empty());
    EXPECT_EQ(status.warnings, (std::vector<std::string>{
                                   "sector 100 has control byte of 0x60; 0x40 expected",
                                   "file OTHER's header block indicates file name 'PROG'",
                                   "catalog claims 4 used sectors, but file uses 2 sectors",
                               }));
    EXPECT_FALSE(status.failed);
    // lastsec is 99 because the only record examined warned.
    EXPECT_EQ(status.lastsec, 99);
}

TEST(BasicCheck, HeaderNameAndTerminatorWarnings) {
    Sector noFd = programHeaderRecord("PROG");
    // Byte 9 is the 10th byte, where the header's 0xFD belongs.
    noFd[9] = 0x00;
    struct Case {
        Sector header;
        std::optional<std::string> cat_fname;
        std::vector<std::string> warnings;
    };
    // An empty catalog name draws no name warning, like an unset one. In the last case, the one
    // header record gives two warnings even with no limit set: the name first, then the
    // terminator.
    const std::vector<Case> cases = {
        {programHeaderRecord("PROG"), "PROG", {}},
        {programHeaderRecord("PROG"), "PROG2", {"file PROG2's header block indicates file name 'PROG'"}},
        {programHeaderRecord("PROG"), "", {}},
        {programHeaderRecord("\xC4XY"), "\xC3\x84XY", {}},  // Latin-1 on disk, UTF-8 in the catalog name
        {noFd, std::nullopt, {"PROG's header record (sector 100) must have a 0xFD terminator in the 10th byte"}},
        {noFd, "X",
         {"file X's header block indicates file name 'PROG'",
          "PROG's header record (sector 100) must have a 0xFD terminator in the 10th byte"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cat_fname.value_or("(none)"));
        const std::vector<Sector> run = {c.header, programTrailerRecord(kTwoLines)};
        const CheckStatus status = check(run, {.start = 100, .cat_fname = c.cat_fname});
        EXPECT_TRUE(status.errors.empty());
        EXPECT_EQ(status.warnings, c.warnings);
        // When the header warns, the walk stops there, leaving lastsec at 99 and the trailer
        // unread.
        EXPECT_EQ(status.lastsec, c.warnings.empty() ? 101 : 99);
    }
}

TEST(BasicCheck, LineStructureErrors) {
    struct Case {
        const char* what;
        Sector sector;
        std::string error;
    };
    // The expected values are read off the bytes. In "partial line" the 0xFD comes at offset 7,
    // before any 0x0D; in the second partial case it comes at 12, inside the second line. 0x0A is
    // not a decimal digit pair. A control byte of 0x20 makes the record a trailer, which needs
    // 0xFE.
    const std::vector<Case> cases = {
        {"no terminator", record({0x00, 0xFF, 0x00, 0x10, 'A', 0x0D, 0x00, 0x00}),
         "(sector 37) does not contain a 0xFD terminator byte"},
        {"no trailer terminator", record({0x20, 0xFF, 0x00, 0x10, 'A', 0x0D, 0x00, 0x00, 0xFD}),
         "(sector 37) does not contain a 0xFE terminator byte"},
        {"terminator too soon", record({0x00, ' ', ' ', ' ', 0xFD}),
         "(sector 37) contains a 0xFD terminator byte, but it is too soon"},
        {"no line number token", record({0x00, ' ', 'X', 0x00, 0x10, 'A', 0x0D, 0x00, 0x00, 0xFD}),
         "(sector 37) didn't find a line number token, 0xFF, where expected; 0x58 found"},
        {"line number not BCD", record({0x00, 0xFF, 0x0A, 0x00, 'A', 0x0D, 0x00, 0x00, 0xFD}),
         "(sector 37) should begin with a bcd line number, but found 0x0A00"},
        {"second line number byte not BCD", record({0x00, 0xFF, 0x12, 0xAB, 'A', 0x0D, 0x00, 0x00, 0xFD}),
         "(sector 37) should begin with a bcd line number, but found 0x12AB"},
        {"end of line not followed by two zeros", record({0x00, 0xFF, 0x00, 0x10, 'A', 0x0D, 0x00, 0x01, 0xFD}),
         "(sector 37) contains an EOL (0x0D) which isn't followed by 0x0000; found 0x0001"},
        {"partial line", record({0x00, 0xFF, 0x00, 0x10, 'A', 'B', 'C', 0xFD}),
         "(sector 37) terminated with a partial program line at offset 7"},
        {"partial second line",
         record({0x00, 0xFF, 0x00, 0x10, 'A', 0x0D, 0x00, 0x00, 0xFF, 0x00, 0x20, 'B', 0xFD}),
         "(sector 37) terminated with a partial program line at offset 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckStatus status = check(std::vector<Sector>{c.sector}, {.start = 37});
        // Each record yields exactly one error and no warning, and lastsec falls to 36, the sector
        // before it.
        EXPECT_EQ(status.errors, std::vector<std::string>{c.error});
        EXPECT_TRUE(status.warnings.empty());
        EXPECT_TRUE(status.failed);
        EXPECT_EQ(status.lastsec, 36);
    }
}

TEST(BasicCheck, LinesEndingAtTheLastBytesOfTheSectorAreReadWithinIt) {
    // Each sector has its own allocation of exactly 256 bytes, so a read past
    // its end is caught by the address sanitizer.
    auto lastBytes = [](std::size_t lineEnd, std::initializer_list<Byte> tail) {
        auto sector = std::make_unique<Sector>();
        Sector& s = *sector;
        s[0] = 0x00;
        s[1] = 0xFF;
        s[2] = 0x00;
        s[3] = 0x10;
        // The 'A's fill offsets 4 through lineEnd - 3.
        std::fill(s.begin() + 4, s.begin() + static_cast<std::ptrdiff_t>(lineEnd) - 2, 'A');
        s[lineEnd - 2] = 0x0D;
        s[lineEnd - 1] = 0x00;
        s[lineEnd] = 0x00;
        std::copy(tail.begin(), tail.end(), s.begin() + static_cast<std::ptrdiff_t>(lineEnd) + 1);
        return sector;
    };
    struct Case {
        const char* what;
        std::unique_ptr<Sector> sector;
        std::vector<std::string> errors;
    };
    std::vector<Case> cases;
    // A token at 254 would need its BCD bytes at 255 and 256; only 255 exists, so the message
    // shows 0xFD and then "--".
    cases.push_back({"a line number token at offset 254", lastBytes(253, {0xFF, 0xFD}),
                     {"(sector 37) should begin with a bcd line number, but found 0xFD--"}});
    cases.push_back({"a line number token at offset 253", lastBytes(252, {0xFF, 0x00, 0xFD}),
                     {"(sector 37) should begin with a bcd line number, but found 0x00FD"}});
    // The 0x0D at 254 has only offset 255 after it, so the two expected zero bytes read as 0xFD--.
    cases.push_back({"an end of line at offset 254", lastBytes(250, {0xFF, 0x00, 0x20, 0x0D, 0xFD}),
                     {"(sector 37) contains an EOL (0x0D) which isn't followed by 0x0000; found 0xFD--"}});
    // A line ending at 254 leaves offset 255 for the 0xFD.
    cases.push_back({"a line that ends at the terminator at 255", lastBytes(254, {0xFD}), {}});
    // A line ending at 255 leaves no byte for the terminator.
    cases.push_back({"the terminator missing after a full line", lastBytes(255, {}),
                     {"(sector 37) does not contain a 0xFD terminator byte"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckStatus status = check(SectorList{SectorView(*c.sector)}, {.start = 37});
        EXPECT_EQ(status.errors, c.errors);
    }
}

TEST(BasicCheck, RecordSequenceRules) {
    // broken has X where the 0xFF token belongs, and data's control byte 0x81 has the high bit
    // set.
    const Sector header = programHeaderRecord("PROG");
    const Sector body = programBodyRecord(kTwoLines);
    const Sector trailer = programTrailerRecord(kTwoLines);
    const Sector broken = record({0x00, 'X', ' ', ' ', ' ', ' ', ' ', 0xFD});  // fails its line check
    const Sector data = record({0x81, 0x01, 0xFD});
    struct Case {
        const char* what;
        std::vector<Sector> run;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
        long lastsec;
    };
    // Every case passes used 9, but each walk stops at a complaint before the count is compared,
    // so it adds no warning.
    const std::vector<Case> cases = {
        {"a body record first: no body check, and the walk ends", {broken, broken, trailer},
         {}, {"sector 100 should have been a header record"}, 99},
        {"a second header record", {header, header, trailer}, {"sector 101 indicates it is a header record"}, {}, 100},
        {"a data record ends the walk at once, with no used comparison", {header, body, data},
         {"sector 102 indicates it is a data record"}, {}, 101},
        {"a data record alone", {data}, {"sector 100 indicates it is a data record"}, {}, 99},
        {"the walk ends after the first failing record", {header, broken, broken, trailer},
         {"(sector 101) didn't find a line number token, 0xFF, where expected; 0x58 found"}, {}, 100},
        {"a record with a warning is still examined in full", {programBodyRecord({}, 0x10), trailer},
         {}, {"sector 100 has control byte of 0x10; 0x00 expected", "sector 100 should have been a header record"},
         99},
        {"control warning and line error of one record", {header, record({0x10, 'X', ' ', ' ', ' ', ' ', ' ', 0xFD}), trailer},
         {"(sector 101) didn't find a line number token, 0xFF, where expected; 0x58 found"},
         {"sector 101 has control byte of 0x10; 0x00 expected"}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckStatus status = check(c.run, {.start = 100, .used = 9});
        EXPECT_EQ(status.errors, c.errors);
        EXPECT_EQ(status.warnings, c.warnings);
        EXPECT_TRUE(status.failed);
        // lastsec is the sector before the first record that drew a complaint: 99 when that record
        // is the first one, 100 when it is the second.
        EXPECT_EQ(status.lastsec, c.lastsec);
    }
}

TEST(BasicCheck, AWarningLimitAboveZeroLetsTheWalkGoOn) {
    Sector noFd = programHeaderRecord("PROG");
    // 0x20 replaces the header's 0xFD. Because the header's control byte 0x40 has no flag, the
    // body's 0x10 warns too.
    noFd[9] = 0x20;
    const std::vector<Sector> run = {noFd, programBodyRecord(kTwoLines, 0x10), programTrailerRecord(kTwoLines)};

    // With no limit, the header's warning ends the walk, so the body is never examined.
    CheckStatus status = check(run, {.start = 100, .used = 4});
    EXPECT_EQ(status.warnings.size(), 1u) << "limit 0: the first warning ends the walk";
    EXPECT_TRUE(status.failed);

    // With limit 2 both warnings pass, and the used count matches because the trailer at 102 gives
    // 102 - 100 + 2 = 4.
    status = check(run, {.start = 100, .used = 4, .warnlimit = 2});
    EXPECT_EQ(status.warnings, (std::vector<std::string>{
                                   "PROG's header record (sector 100) must have a 0xFD terminator in the 10th byte",
                                   "sector 101 has control byte of 0x10; 0x00 expected",
                               }));
    EXPECT_FALSE(status.failed);
    EXPECT_EQ(status.lastsec, 99);

    // Claiming 5 adds a third warning, more than the limit of 2, so the run fails.
    status = check(run, {.start = 100, .used = 5, .warnlimit = 2});
    EXPECT_EQ(status.warnings.size(), 3u);
    EXPECT_TRUE(status.failed);
}

TEST(BasicCheck, AnEmptyRunIsANullFile) {
    // With no records there is only the error, and lastsec is start minus one, 39.
    const CheckStatus status = check(SectorList{}, {.start = 40, .used = 1});
    EXPECT_EQ(status.errors, std::vector<std::string>{"this is a null file"});
    EXPECT_TRUE(status.warnings.empty());
    EXPECT_TRUE(status.failed);
    EXPECT_EQ(status.lastsec, 39);
}

// A program whose name holds a Latin-1 letter: the catalog name and the header
// name are compared as the same text, so neither `check` nor `cat` reports a
// name mismatch (only the suspect-name warning of the index walk), and the
// listing shows the letter in its escape form.
TEST(BasicCheckOnDisk, Latin1ProgramNameMatchesItsHeader) {
    // The cat output below shows the header's 1, 20 and 39 as the index sectors, the current end
    // and the end of the catalog area.
    ImageBuilder image(1, 40);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 20, 39);
    FileLayout files(cat);
    // The catalog gets the name with the Latin-1 byte 0xC9, while the program is tokenized under
    // the UTF-8 form of the same letter.
    files.file("CAF\xC9", FileType::Program, tokenizeProgram("CAF\xC3\x89", "10 END \n"), 10);
    ImageFile disk(std::move(image));
    EXPECT_EQ(disk.run({"check"}).out, "(warning) suspect filename 'CAF\xC3\x89'\nLooks OK\n");
    EXPECT_EQ(disk.run({"cat"}).out,
              "INDEX SECTORS = 00001 \nEND CAT. AREA = 00039\nCURRENT END   = 00020\n\n"
              "NAME     TYPE  START   END   USED   FREE\n"
              "CAF\xC3\x89       P   00010  00012  00003  00000\n");
    EXPECT_EQ(disk.run({"list", "CAF*"}).out, "# Sector 10, program filename = 'CAF\\C9'\n10 END \n");
}
