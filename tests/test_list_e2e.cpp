// End-to-end: the listing and dump commands list, listd and dump on cataloged
// program, data and EDIT files and on sector ranges, with their argument
// checks, their messages and the HTML mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "compose/CatalogBuilder.h"
#include "compose/DataFileBuilder.h"
#include "compose/EditFileBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ImageBuilder.h"
#include "compose/SectorRun.h"
#include "compose/basicTokenizer.h"
#include "support/textutil.h"
#include "fixture/TempDir.h"
#include "fixture/ZarnProcess.h"

namespace {

constexpr int kSectors = 64;

// Platter 1, old-style index of two sectors:
//   HELLO    program    2- 5   header 2, body 3, trailer 4
//   SCORES   data       6- 9   records 6 and 7, end-of-data marker 8
//   NOTES    EDIT      10-12   text 10, trailer 11
//   12       program   13-16
//   IT'S     P'        17-20
//   JUNK     data      21-22   a sector neither EDIT nor data
//   SCRATCH  scratched 23-26
//   FLAT     program   27-27   extent of one sector
//   BIGUSED  program   28-29   control record claims 100 used sectors
//   HIDDEN   program   30-33   behind an empty slot: lookup never reaches it
//   BADEDIT  EDIT      34-36   "type1" with the offset byte 0x1B: checks, but cannot be listed
//   sector 40: bytes no handler accepts
// Platter 2: an empty catalog.
ImageBuilder listingImage() {
    ImageBuilder image(2, kSectors);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 2, 33, kSectors - 1);
    FileLayout files(cat);
    files.program("HELLO", "10 PRINT \"A<B & C>D\"\n20 FOR I=1 TO 3:PRINT I:NEXT I\n30 END \n", 2);
    files.file("SCORES", FileType::Data,
               DataFileBuilder().string("ADA").number("1.5").endRecord().string("BOB").number("-2.5E-12").endOfData()
                   .sectors(),
               6);
    files.file("NOTES", FileType::Data, EditFileBuilder::type1("NOTES").line("FIRST LINE").line("TAB\tHERE").sectors(),
               10);
    files.program("12", "10 REM TWELVE\n", 13);
    files.file("IT'S", FileType::Program2, tokenizeProgram("IT'S", "10 STOP \n"), 17);
    Sector junk{};
    junk[0] = 0x55;
    files.file("JUNK", FileType::Data, {junk}, 21);

    placeSectors(image, 0, 23, tokenizeProgram("SCRATCH", "10 STOP \n"));
    cat.add({.state = 0x11, .type = 0x80, .start = 23, .end = 26, .name = "SCRATCH"});
    cat.controlRecord(26, FileType::Program, 4);
    cat.add({.type = 0x80, .start = 27, .end = 27, .name = "FLAT"});
    cat.add("BIGUSED", FileType::Program, 28, 29, 100);
    placeSectors(image, 0, 30, tokenizeProgram("HIDDEN", "10 STOP \n"));
    cat.placeAt(cat.homeBucket("HIDDEN"), 15, {.type = 0x80, .start = 30, .end = 33, .name = "HIDDEN"});
    cat.controlRecord(33, FileType::Program, 4);
    files.file("BADEDIT", FileType::Data, EditFileBuilder::type1("BADEDIT", 0x1B).line("TEXT").sectors(), 34);

    image.bytes(0, 40, 0, {0x1F, 0x20, 'H', 'i', ' ', '<', '&', '>', 0x7E, 0x7F, 0x80, 0xFF, 0x00, 0x09, 0x0A, 0x41});

    CatalogBuilder(image, 1).header(IndexStyle::Old, 1, 0, kSectors - 1);
    return image;
}

struct ListingDisk {
    TempDir dir;
    std::string image = (dir / "disk.zarn").string();
    ListingDisk() { listingImage().writeTo(image); }
    std::string run(std::vector<std::string> args) const {
        args.insert(args.begin(), image);
        return runZarnutil(args, {}, {dir.path(), {}}).out;
    }
    // What a run that could not do what was asked says on standard error;
    // its standard output stays empty.
    std::string why(std::vector<std::string> args) const {
        args.insert(args.begin(), image);
        const RunResult result = runZarnutil(args, {}, {dir.path(), {}});
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
        return result.err;
    }
};

// Only the "### Disk Sector n ###" lines of a dump: which sectors it shows.
std::string dumpHeadings(const std::string& dump) {
    std::istringstream lines(dump);
    std::string headings;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("###")) headings += line + "\n";
    }
    return headings;
}

const std::string kHelloList =
    "# Sector 2, program filename = 'HELLO'\n"
    "10 PRINT \"A<B & C>D\"\n"
    "20 FOR I=1 TO 3:PRINT I:NEXT I\n"
    "30 END \n";
const std::string kHelloListD =
    "# Sector 2, program filename = 'HELLO'\n"
    "0010 PRINT \"A<B & C>D\"\n"
    "0020 FOR I=1 TO 3\n"
    "   : PRINT I\n"
    "   : NEXT I\n"
    "0030 END \n";
const std::string kScoresList =
    "### Logical Record 0\n"
    "\"ADA\"\n"
    " 1.500000000000+00\n"
    "### Logical Record 1\n"
    "\"BOB\"\n"
    "-2.500000000000-12\n";
const std::string kNotesList =
    "* FILE = NOTES          \n"
    "FIRST LINE\n"
    "TAB\tHERE\n";

// Sector 40 in the two hexadecimal forms: two blanks before the characters
// in a listing, three in a dump. 0x20 to 0x7F show as themselves.
std::string sector40(const std::string& gap) {
    std::string text = "00: 1f 20 48 69 20 3c 26 3e 7e 7f 80 ff 00 09 0a 41" + gap + ". Hi <&>~\x7f.....A\n";
    for (int row = 1; row < 16; ++row) {
        text += sfmt("%02x:", 16 * row);
        for (int i = 0; i < 16; ++i) text += " 00";
        text += gap + "................\n";
    }
    return text;
}

const std::string kRangeMessage =
    "sector start or end is not a valid sector number for this disk\nValid range: sector 0 to 63\n";
const std::string kExpecting = "Expecting a filename, a sector number, or pair of sector numbers\n";
const std::string kListHelp =
    "list {<filename> | <secnumber> | <secnumber> <secnumber>}\n"
    "    Produce listing of the named file or for a range of sectors.\n"
    "    It can list the contents of data files only if they were created\n"
    "    conventionally, via DATASAVE commands.\n";

}  // namespace

TEST(ListFiles, ProgramDataAndEditFilesInListAndListd) {
    ListingDisk disk;
    struct Case {
        std::string name;
        std::string list;
        std::string listd;
    };
    // Listed: the output.
    const Case cases[] = {
        {"HELLO", kHelloList, kHelloListD},
        // Wildcards select the one file; data and EDIT text have no statements to lay out.
        {"SCO*", kScoresList, kScoresList},
        {"NOTES", kNotesList, kNotesList},
        // The EDIT check passes, and the lister prints its diagnostic instead of lines.
        {"BADEDIT",
         "relative sector 0:  first line of file started with 0x02 0x01 0x1b  (expected 0x02 0x01 (0x16..0x1a))\n",
         "relative sector 0:  first line of file started with 0x02 0x01 0x1b  (expected 0x02 0x01 (0x16..0x1a))\n"},
        // A name is tried before a number: the file 12, not sector 12.
        {"12", "# Sector 13, program filename = '12'\n10 REM TWELVE\n",
         "# Sector 13, program filename = '12'\n0010 REM TWELVE\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(disk.run({"list", c.name}), c.list);
        EXPECT_EQ(disk.run({"listd", c.name}), c.listd);
    }
    // Not listed: why not.
    const std::pair<std::string, std::string> refusals[] = {
        // No handler serves "P'", and neither EDIT nor data accept JUNK.
        {"IT'S", "unknown file type\n"},
        {"JUNK", "unknown file type\n"},
        // A scratched file has no sectors to list, and says nothing.
        {"SCRATCH", ""},
        {"FLAT", "The file extent doesn't make sense\n"},
        {"BIGUSED", "The file control record is not sensible; no listing generated\n"},
    };
    for (const auto& [name, why] : refusals) {
        SCOPED_TRACE(name);
        EXPECT_EQ(disk.why({"list", name}), why);
        EXPECT_EQ(disk.why({"listd", name}), why);
    }
}

TEST(ListRanges, EachSectorByTheFirstHandlerThatAcceptsIt) {
    ListingDisk disk;
    const std::string body = "============== sector 3 ==============\n";
    struct Case {
        std::string first;
        std::string list;
        std::string listd;
    };
    const Case cases[] = {
        {"2", "============== sector 2 ==============\n# Sector 2, program filename = 'HELLO'\n",
         "============== sector 2 ==============\n# Sector 2, program filename = 'HELLO'\n"},
        {"3", body + "10 PRINT \"A<B & C>D\"\n20 FOR I=1 TO 3:PRINT I:NEXT I\n30 END \n",
         body + "0010 PRINT \"A<B & C>D\"\n0020 FOR I=1 TO 3\n   : PRINT I\n   : NEXT I\n0030 END \n"},
        {"6", "============== sector 6 ==============\n\"ADA\"\n 1.500000000000+00\n",
         "============== sector 6 ==============\n\"ADA\"\n 1.500000000000+00\n"},
        // The data end-of-data marker and an EDIT first sector pass their
        // one-sector checks and list nothing but the heading.
        {"8", "============== sector 8 ==============\n", "============== sector 8 ==============\n"},
        {"10", "============== sector 10 ==============\n", "============== sector 10 ==============\n"},
        {"40", "============== sector 40 ==============\n" + sector40("  "),
         "============== sector 40 ==============\n" + sector40("  ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(disk.run({"list", c.first}), c.list);
        EXPECT_EQ(disk.run({"listd", c.first}), c.listd);
    }

    // A swapped pair lists from the lower sector up; both ends are included.
    EXPECT_EQ(disk.run({"list", "3", "2"}),
              "============== sector 2 ==============\n# Sector 2, program filename = 'HELLO'\n" + body +
                  "10 PRINT \"A<B & C>D\"\n20 FOR I=1 TO 3:PRINT I:NEXT I\n30 END \n");
    EXPECT_EQ(disk.run({"list", "11", "10"}),
              "============== sector 10 ==============\n============== sector 11 ==============\n");
}

TEST(Dump, SectorsAndFilesInHexAndAscii) {
    ListingDisk disk;
    EXPECT_EQ(disk.run({"dump", "40"}), "### Disk Sector 40 ###\n" + sector40("   "));
    // No file is named 7: the sector alone.
    EXPECT_EQ(dumpHeadings(disk.run({"dump", "7"})), "### Disk Sector 7 ###\n");
    EXPECT_EQ(dumpHeadings(disk.run({"dump", "9", "7"})),
              "### Disk Sector 7 ###\n### Disk Sector 8 ###\n### Disk Sector 9 ###\n");
    // A file: the sectors of its listing run, without the control sector.
    EXPECT_EQ(dumpHeadings(disk.run({"dump", "HELLO"})),
              "### Disk Sector 2 ###\n### Disk Sector 3 ###\n");
    EXPECT_EQ(dumpHeadings(disk.run({"dump", "12"})), "### Disk Sector 13 ###\n### Disk Sector 14 ###\n");
    // A scratched file still has its sectors to dump.
    EXPECT_EQ(dumpHeadings(disk.run({"dump", "SCRATCH"})),
              "### Disk Sector 23 ###\n### Disk Sector 24 ###\n### Disk Sector 25 ###\n");
    // A used count that runs past the platter is caught before any sector is read.
    EXPECT_EQ(disk.why({"dump", "BIGUSED"}),
              "'BIGUSED': the control record's used count of 100 reaches past the platter's last sector, 63\n");
    EXPECT_EQ(disk.why({"dump", "FLAT"}), "The file extent doesn't make sense\n");
}

TEST(ListArguments, NamesNumbersAndRanges) {
    ListingDisk disk;
    for (const std::string command : {"list", "listd", "dump"}) {
        SCOPED_TRACE(command);
        // Several matches: the names in entry order as a name list; a name
        // with a single quote stands in double quotes.
        EXPECT_EQ(disk.why({command, "*S"}),
                  "This command accepts a single filename, and more than one matched:\n"
                  "['NOTES', \"IT'S\", 'SCORES']\n" +
                      kExpecting);
        EXPECT_EQ(disk.why({command, "NOSUCH"}), kExpecting);
        EXPECT_EQ(disk.why({command, "3", "X"}), kExpecting);
        EXPECT_EQ(disk.why({command, "-3"}), kExpecting);
        EXPECT_EQ(disk.why({command, "64"}), kRangeMessage);
        EXPECT_EQ(disk.why({command, "0", "64"}), kRangeMessage);
        EXPECT_EQ(disk.why({command, "99999999999999999999", "1"}), kRangeMessage);
        // Reachable by the wildcard expansion, not by lookup by name.
        EXPECT_EQ(disk.why({command, "HIDDEN"}), "'HIDDEN' is in the catalog index, but lookup by name doesn't reach it\n");
        EXPECT_EQ(disk.why({command + "/all", "2"}), "This command can only operate on a single platter\n");
    }
    // The last sector is valid.
    EXPECT_EQ(dumpHeadings(disk.run({"dump", "63"})), "### Disk Sector 63 ###\n");
    EXPECT_EQ(disk.run({"list", "063"}).substr(0, 40), "============== sector 63 ==============\n");
    // dump leaves the argument count to the resolver; the list commands check it.
    EXPECT_EQ(disk.why({"dump"}), kExpecting);
    EXPECT_EQ(disk.why({"dump", "1", "2", "3"}), kExpecting);
    const std::string argumentMessage = "This command expects a single filename as an argument, or two sector addresses\n";
    EXPECT_EQ(disk.why({"list"}), argumentMessage + kListHelp);
    EXPECT_EQ(disk.why({"listd", "1", "2", "3"}), argumentMessage + kListHelp);
    // Platter 2's catalog names nothing; its sectors are its own.
    EXPECT_EQ(disk.why({"list/2", "HELLO"}), kExpecting);
    EXPECT_EQ(disk.run({"list/2", "2"}).substr(0, 39), "============== sector 2 ==============\n");
}

TEST(ListArguments, PlatterWithoutCatalogTakesNumbersOnly) {
    TempDir dir;
    ImageBuilder image(1, 16);
    image.fill(0, 0, 0x7F);  // no catalog
    image.bytes(0, 5, 0, {0x81, 0x01, 0x08, 0x00, 0x01, 0x50, 0, 0, 0, 0, 0, 0xFD});
    image.writeTo(dir / "bare.zarn");
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "bare.zarn");
        return runZarnutil(args, {}, {dir.path(), {}});
    };
    const std::string report = "This disk doesn't have any catalog structure.\nSome commands will not be useful for this disk.\n";
    EXPECT_EQ(run({"list", "5"}).out, report + "============== sector 5 ==============\n 1.500000000000+00\n");
    EXPECT_EQ(run({"list", "A*"}).err, kExpecting);
    EXPECT_EQ(run({"dump", "16"}).err,
              "sector start or end is not a valid sector number for this disk\nValid range: sector 0 to 15\n");
}

TEST(ListHtml, ListingLinesAreEscapedDumpsAndMessagesAreNot) {
    ListingDisk disk;
    EXPECT_EQ(disk.run({"-html", "list", "HELLO"}),
              "# Sector 2, program filename = 'HELLO'\n"
              "10 PRINT \"A&lt;B &amp; C&gt;D\"\n"
              "20 FOR I=1 TO 3:PRINT I:NEXT I\n"
              "30 END \n");
    // The hexadecimal fallback is a listing too.
    const std::string listed = disk.run({"-html", "list", "40"});
    EXPECT_NE(listed.find("  . Hi &lt;&amp;&gt;~\x7f.....A\n"), std::string::npos) << listed;
    EXPECT_EQ(disk.run({"-html", "dump", "40"}), "### Disk Sector 40 ###\n" + sector40("   "));
}

TEST(DemoImage, ListsBackItsSources) {
    const std::filesystem::path sources = ZARN_DEMO_SOURCES;
    const auto list = [](const std::string& command, const std::string& name) {
        return runZarnutil({ZARN_DEMO_PATH, command, name}).out;
    };
    struct Program {
        std::string command;
        std::string name;
        std::string source;
    };
    const Program programs[] = {{"list", "GUESS", "guess.bas"},     {"list", "PRIMES", "primes.bas"},
                                {"list", "TEMPTAB", "temptab.bas"}, {"list", "PHONLIST", "phonlist.bas"},
                                {"list/2", "GUESS", "guess2.bas"},  {"list/2", "MULTTAB", "multtab.bas"}};
    for (const Program& program : programs) {
        SCOPED_TRACE(program.command + " " + program.name);
        const std::string listing = list(program.command, program.name);
        const std::string heading = "program filename = '" + program.name + "'\n";
        const std::size_t body = listing.find(heading);
        ASSERT_NE(body, std::string::npos) << listing;
        EXPECT_EQ(listing.substr(body + heading.size()), readFileText(sources / program.source));
    }
    EXPECT_EQ(list("list", "NOTES"), "* FILE = NOTES          \n" + readFileText(sources / "notes.txt"));
    const std::string phones = list("list", "PHONES");
    EXPECT_TRUE(phones.starts_with("### Logical Record 0\n\"ADA LOVELACE\"\n\"555-0101\"\n 1.010000000000+02\n"))
        << phones;
    EXPECT_TRUE(phones.ends_with("### Logical Record 4\n\"JOHN VON NEUMANN\"\n\"555-0199\"\n-1.000000000000+00\n"))
        << phones;
}

TEST(ListHelp, LongHelpTexts) {
    ListingDisk disk;
    EXPECT_EQ(disk.run({"help", "list"}), kListHelp);
    EXPECT_EQ(disk.run({"help", "listd"}),
              "listd {<filename> | <secnumber> | <secnumber> <secnumber>}\n"
              "    Produce listing of the named file or for a range of sectors.\n"
              "    The output is \"decompressed\" (prettyprinted), ala the BASIC-2\n"
              "    LISTD (list decompressed) command.\n");
    EXPECT_EQ(disk.run({"help", "dump"}),
              "dump {<filename> | <secnumber> | <secnumber> <secnumber> }\n"
              "    Prints a sector-by-sector dump in hex and ascii of the specified file.\n"
              "    If the specified filename doesn't exist but looks like a number, the\n"
              "    that sector will be dumped.  If there is a pair of numbers, then\n"
              "    all sectors in that range, inclusive, will be dumped.\n");
}
