// End-to-end: the catalog listing `cat`, the consistency check `check` and
// the index-style command `index`, on images of good and broken catalogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "compose/CatalogBuilder.h"
#include "compose/DataFileBuilder.h"
#include "compose/EditFileBuilder.h"
#include "compose/FileLayout.h"
#include "compose/basicTokenizer.h"
#include "support/textutil.h"
#include "disk/zarnlib.h"
#include "fixture/ImageFile.h"
#include "fixture/ShellTexts.h"
#include "fixture/TempDir.h"

namespace {

// The one program text every program file here is built from; the listings expect each program
// built from it alone, with no free sectors given, to span 3 sectors (ONE at 00010 to 00012).
const char* const kSource = "10 PRINT \"HELLO\"\n20 END \n";
// Column heading that every listing prints after the three header lines and the empty line.
const std::string kColumns = "NAME     TYPE  START   END   USED   FREE\n";
// Suffix a listing line gets when its entry or its contents fail the plausibility checks, as
// DAMAGED, ODDTYPE, PRIME and RENAMED show below.
const std::string kBad = "   [non-standard or bad format]";

// Data file contents of one to four sectors: records, then the end-of-data marker.
std::vector<Sector> dataSectors(int records) {
    // The listings show 0, 1, 2 and 3 records as 2, 3, 4 and 5 used sectors (BETA, ZED, ADDRS,
    // ALPHA).
    DataFileBuilder data;
    // Each record holds the same string and its own record number, so no two records are alike.
    for (int i = 0; i < records; ++i) data.string("SMITH").number(i).endRecord();
    return data.endOfData().sectors();
}

// The three header lines, the empty line and the column header.
std::string header(const std::string& indexSectors, const std::string& endArea, const std::string& current) {
    // The fields arrive as already formatted text; the index-sector field carries a trailing style
    // mark, a space for old, an apostrophe for new and an ampersand for tri-byte, as the platter
    // listings below expect.
    return "INDEX SECTORS = " + indexSectors + "\nEND CAT. AREA = " + endArea + "\nCURRENT END   = " + current +
           "\n\n" + kColumns;
}

// A sound catalog: a program with free sectors, a data file, an EDIT file
// and a scratched program, filed by hash in the given index style.
void layGoodCatalog(ImageBuilder& image, int platter, IndexStyle style) {
    // The platter argument lets this same catalog also fill platter 0 of a two-platter image, as
    // the conversion-refusal test does.
    CatalogBuilder cat(image, platter);
    // Arguments after the style are the index-sector count, the current end and the end of the
    // catalog area: 4, 43 and 119 come out as 00004, 00043 and 00119.
    cat.header(style, 4, 43, 119);
    FileLayout files(cat);
    // Listed as 00010 to 00014 with 3 used and 2 free, so the trailing 2 becomes the FREE column.
    files.program("BOWLING", kSource, 10, 2);
    files.file("ADDRS", FileType::Data, dataSectors(2), 20);
    // Built by the EDIT-file builder, so the listing tags it with [edit].
    files.file("NOTES", FileType::Data, EditFileBuilder::type1("NOTES").line("HELLO").line("WORLD").sectors(), 30);
    // The scratched program is laid by hand, because its entry must carry the scratched state and
    // a control record at its end sector 43; it lists as SP, 40 to 43, 3 used, 1 free.
    placeSectors(image, platter, 40, tokenizeProgram("OLDPROG", kSource));
    cat.add({.state = IndexRecord::kScratched, .start = 40, .end = 43, .name = "OLDPROG"});
    cat.controlRecord(43, FileType::Program, 3);
}

ImageBuilder goodDisk(IndexStyle style) {
    // One platter of 120 sectors, large enough for the four files and the 119-sector catalog area.
    ImageBuilder image(1, 120);
    layGoodCatalog(image, 0, style);
    return image;
}

// Sorted by name, as plain cat lists them; the S before OLDPROG's type marks its scratched state.
const std::string kGoodFiles =
    "ADDRS      D   00020  00023  00004  00000\n"
    "BOWLING    P   00010  00014  00003  00002\n"
    "NOTES      D   00030  00032  00003  00000   [edit]\n"
    "OLDPROG   SP   00040  00043  00003  00001\n";

}  // namespace

TEST(CatalogListing, GoodCatalogsOfBothStylesListAndCheckClean) {
    // Both index styles must give the same file lines; only the mark after the index-sector count
    // differs.
    for (const auto& [style, mark] : {std::pair{IndexStyle::Old, " "}, std::pair{IndexStyle::New, "'"}}) {
        SCOPED_TRACE(mark);
        ImageFile disk(goodDisk(style));
        // Wrapping the literal in std::string lets the const char* mark be appended.
        const std::string listing = header(std::string("00004") + mark, "00119", "00043") + kGoodFiles;
        EXPECT_EQ(disk.run({"cat"}).out, listing);
        // The ls alias with a match-everything wildcard must give the same text as a bare cat.
        EXPECT_EQ(disk.run({"ls", "*"}).out, listing);
        EXPECT_EQ(disk.run({"check"}).out, "Looks OK\n");
    }
}

namespace {

// Files whose name, start and used orders differ; MID and ZED share their
// extent, and DAMAGED has an implausible one. N = 1, so the entries lie in
// the order they are added: ZED, ALPHA, MID, BETA, DAMAGED.
ImageBuilder sortDisk() {
    // Eighty sectors; the index ends at sector 0, so the files lie at 20 and beyond.
    ImageBuilder image(1, 80);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 50, 79);
    FileLayout files(cat);
    files.file("ZED", FileType::Data, dataSectors(1), 40);
    files.file("ALPHA", FileType::Data, dataSectors(3), 20);
    // MID is an entry only, pointing at ZED's sectors, so both list 40 to 42 with 3 used, giving
    // ties in both start and used count.
    cat.add("MID", FileType::Data, 40, 42, 3);
    files.file("BETA", FileType::Data, dataSectors(0), 30);
    // Start equal to end gives 0 used sectors and an implausible extent, hence the bad-format
    // suffix and first place under -u.
    cat.add({.type = 0x00, .start = 50, .end = 50, .name = "DAMAGED"});
    return image;
}

}  // namespace

TEST(CatalogListing, SortFlagsAndWildcards) {
    ImageFile disk(sortDisk());
    // Expected line of each file, keyed by name so each case can list its order by name.
    const std::map<std::string, std::string> lines = {
        {"ALPHA", "ALPHA      D   00020  00024  00005  00000\n"},
        {"BETA", "BETA       D   00030  00031  00002  00000\n"},
        {"DAMAGED", "DAMAGED    D   00050  00050  00000  00000" + kBad + "\n"},
        {"MID", "MID        D   00040  00042  00003  00000\n"},
        {"ZED", "ZED        D   00040  00042  00003  00000\n"},
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> order;
        // Text expected ahead of the header, such as the warning for an over-long wildcard.
        std::string before = "";
    };
    // With starts ALPHA 20, BETA 30, ZED 40, MID 40, DAMAGED 50, and used counts DAMAGED 0, BETA
    // 2, ZED 3, MID 3, ALPHA 5, each -r order below is the exact reverse of its forward order,
    // ties included.
    const std::vector<Case> cases = {
        {{}, {"ALPHA", "BETA", "DAMAGED", "MID", "ZED"}},
        {{"-r"}, {"ZED", "MID", "DAMAGED", "BETA", "ALPHA"}},
        // Equal starts and equal used counts keep the order of the entries.
        {{"-s"}, {"ALPHA", "BETA", "ZED", "MID", "DAMAGED"}},
        {{"-s", "-r"}, {"DAMAGED", "MID", "ZED", "BETA", "ALPHA"}},
        {{"-r", "-s"}, {"DAMAGED", "MID", "ZED", "BETA", "ALPHA"}},
        {{"-u"}, {"DAMAGED", "BETA", "ZED", "MID", "ALPHA"}},
        {{"-u", "-r"}, {"ALPHA", "MID", "ZED", "BETA", "DAMAGED"}},
        // The later of -s and -u wins.
        {{"-s", "-u"}, {"DAMAGED", "BETA", "ZED", "MID", "ALPHA"}},
        {{"-u", "-s"}, {"ALPHA", "BETA", "ZED", "MID", "DAMAGED"}},
        // Equal starts keep the order of the wildcards.
        {{"-s", "MID", "ZED"}, {"MID", "ZED"}},
        {{"-s", "ZED", "MID"}, {"ZED", "MID"}},
        {{"-s", "-r", "MID", "ZED"}, {"ZED", "MID"}},
        // A flag after a wildcard is a wildcard.
        {{"ZED", "-s"}, {"ZED"}},
        {{"?ED", "A*", "NOSUCH"}, {"ALPHA", "ZED"}},
        {{"TOOLONGNAME", "B*"}, {"BETA"}, "Filename \"TOOLONGNAME\" is more than 8 characters; ignoring\n"},
        {{"NOSUCH"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"cat"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Header values come from sortDisk: 1 index sector, old style, end area 79, current end
        // 50.
        std::string expected = c.before + header("00001 ", "00079", "00050");
        for (const std::string& name : c.order) expected += lines.at(name);
        // The argument list is printed with a failing case to tell cases apart.
        EXPECT_EQ(disk.run(args).out, expected) << ::testing::PrintToString(c.args);
    }
}

TEST(CatalogListing, EqualKeysKeepTheEntryOrderInALargeCatalog) {
    // Every slot of two index sectors in use, entry n named E<n>, all with
    // the same implausible extent: no lookup meets an empty slot, and every
    // start and used count is equal.
    ImageBuilder image(1, 80);
    CatalogBuilder cat(image);
    // Two index sectors hold 31 entries, because the first 16 bytes of sector 0 hold the header.
    cat.header(IndexStyle::New, 2, 50, 79);
    std::vector<std::string> entryOrder;
    for (int n = 0; n < 31; ++n) {
        entryOrder.push_back("E" + std::to_string(n));
        // place files an entry at a given entry number regardless of its hash, so entry n is
        // exactly E<n>.
        cat.place(n, {.type = 0x00, .start = 10, .end = 10, .name = entryOrder.back()});
    }
    // The builder is moved into the fixture; image is not used after this.
    ImageFile disk(std::move(image));
    // The first word of each file line.
    const auto listedNames = [&](const std::vector<std::string>& args) {
        std::istringstream lines(disk.run(args).out);
        std::vector<std::string> names;
        std::string line;
        // Skips the three header lines, the empty line and the column heading.
        for (int skip = 0; skip < 5 && std::getline(lines, line); ++skip) {}
        while (std::getline(lines, line)) names.push_back(line.substr(0, line.find(' ')));
        return names;
    };
    // Under -s -r even equal starts come out reversed, giving E30 down to E0.
    const std::vector<std::string> reversed(entryOrder.rbegin(), entryOrder.rend());
    EXPECT_EQ(listedNames({"cat", "-u"}), entryOrder);
    EXPECT_EQ(listedNames({"cat", "-s"}), entryOrder);
    EXPECT_EQ(listedNames({"cat", "-s", "-r"}), reversed);
    std::vector<std::string> byName = entryOrder;
    // std::sort compares bytewise, so E10 sorts before E2 and the name order differs from the
    // entry order.
    std::sort(byName.begin(), byName.end());
    EXPECT_EQ(listedNames({"cat"}), byName);
}

namespace {

// Names that need care on output, every annotation and status, a scratched
// and an invalid entry, and header fields of 0 (shown as -1).
ImageBuilder markedDisk() {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    // The -1 arguments come out as -0001 in both header fields of the listing.
    cat.header(IndexStyle::Old, 1, -1, -1);
    FileLayout files(cat);
    // A space in the name tests padding in the listing and + encoding in HTML links.
    files.program("AB C", kSource, 10);
    // Characters that HTML escaping and URL encoding must both handle.
    files.file("A<B>&\"C", FileType::Data, dataSectors(1), 15);
    // Byte 0xC9 is shown as its Latin-1 character, written out as UTF-8 (CAFÉ).
    files.file("CAF\xC9", FileType::Data, dataSectors(1), 20);
    files.file("NOTES", FileType::Data, EditFileBuilder::type1("NOTES").line("HELLO").sectors(), 25);
    // Type 0x13 is neither of the known types, so the listing shows ? and the bad-format suffix.
    cat.add({.type = 0x13, .start = 30, .end = 32, .name = "ODDTYPE"});
    cat.controlRecord(32, FileType::Program, 3);
    // The scratched data file is laid by hand so its entry can carry the scratched state; it lists
    // as SD.
    placeSectors(image, 0, 35, dataSectors(1));
    cat.add({.state = IndexRecord::kScratched, .type = 0x00, .start = 35, .end = 37, .name = "OLD"});
    cat.controlRecord(37, FileType::Data, 3);
    // The second program type lists as P' and is marked bad.
    files.file("PRIME", FileType::Program2, tokenizeProgram("PRIME", kSource), 40);
    // The program's own header names OTHER, which disagrees with the entry and earns the
    // bad-format suffix.
    files.file("RENAMED", FileType::Program, tokenizeProgram("OTHER", kSource), 45);
    // An invalid entry is left out of the listing altogether.
    cat.add({.state = IndexRecord::kInvalid, .start = 50, .end = 52, .name = "GONE"});
    return image;
}

}  // namespace

TEST(CatalogListing, AnnotationsStatusesAndLatin1Names) {
    // The image name with a space is what the HTML links encode.
    ImageFile disk(markedDisk(), "my disk.zarn");
    EXPECT_EQ(disk.run({"cat"}).out, header("00001 ", "-0001", "-0001") +
                                         "A<B>&\"C    D   00015  00017  00003  00000\n"
                                         "AB C       P   00010  00012  00003  00000\n"
                                         "CAF\u00c9       D   00020  00022  00003  00000\n"
                                         "NOTES      D   00025  00027  00003  00000   [edit]\n"
                                         "ODDTYPE    ?  00030  00032  00003  00000" + kBad + "\n"
                                         "OLD       SD   00035  00037  00003  00000\n"
                                         "PRIME      P'  00040  00042  00003  00000" + kBad + "\n"
                                         "RENAMED    P   00045  00047  00003  00000" + kBad + "\n");
}

TEST(CatalogListing, HtmlLinksEncodeTheirPartsAndEscapeTheShownName) {
    ImageFile disk(markedDisk(), "my disk.zarn");
    // The space in the image name becomes + in the query string.
    const std::string link = "<a href=\"vmedia.html?diskname=my+disk.zarn&filename=";
    // Link targets percent-encode the name, with É as the UTF-8 pair %C3%89, while the shown name
    // is HTML-escaped and padded to 8 characters before the escaping, e.g. AB C plus four spaces.
    // The A* wildcard also matches AB C.
    EXPECT_EQ(disk.run({"-html", "cat", "A*", "CAF?"}).out,
              header("00001 ", "-0001", "-0001") + link + "A%3CB%3E%26%22C&prettyprint=1\">A&lt;B&gt;&amp;&quot;C </a>"
                                                 "   D   00015  00017  00003  00000\n" +
                  link + "AB+C&prettyprint=1\">AB C    </a>   P   00010  00012  00003  00000\n" + link +
                  "CAF%C3%89&prettyprint=1\">CAF\u00c9    </a>   D   00020  00022  00003  00000\n");
}

namespace {

// Three platters, one per index style, each holding one file.
ImageBuilder threeStyles() {
    // Three platters of 60 sectors, one for each index style.
    ImageBuilder image(3, 60);
    CatalogBuilder old(image, 0);
    old.header(IndexStyle::Old, 1, 13, 59);
    FileLayout(old).program("ONE", kSource, 10);
    CatalogBuilder fresh(image, 1);
    // The new-style platter's current end is 12, one less than the others, and its listing shows
    // 00012.
    fresh.header(IndexStyle::New, 1, 12, 59);
    FileLayout(fresh).file("TWO", FileType::Data, dataSectors(1), 10);
    CatalogBuilder wide(image, 2);
    wide.header(IndexStyle::TriByte, 1, 13, 59);
    FileLayout(wide).program("THREE", kSource, 10);
    return image;
}

// Each listing's mark tells the platter's style: space, apostrophe, ampersand.
const std::string kPlatterOne = header("00001 ", "00059", "00013") + "ONE        P   00010  00012  00003  00000\n";
const std::string kPlatterTwo = header("00001'", "00059", "00012") + "TWO        D   00010  00012  00003  00000\n";
const std::string kPlatterThree = header("00001&", "00059", "00013") + "THREE      P   00010  00012  00003  00000\n";

std::string banner(const std::string& platter) {
    // Separator printed ahead of each platter when all platters are listed.
    return "-------------------- Platter #" + platter + " --------------------\n";
}

}  // namespace

TEST(CatalogListing, AllPlattersWithBannersAndOnePlatterWithout) {
    ImageFile disk(threeStyles());
    // Platters are separated by an empty line before each following banner; none follows the last.
    EXPECT_EQ(disk.run({"cat/all"}).out,
              banner("1") + kPlatterOne + "\n" + banner("2") + kPlatterTwo + "\n" + banner("3") + kPlatterThree);
    // Naming one platter prints its listing with no banner.
    EXPECT_EQ(disk.run({"dir/3"}).out, kPlatterThree);
    // check/all passes even with a tri-byte platter in the image.
    EXPECT_EQ(disk.run({"check/all"}).out, "Looks OK\n");
}

TEST(CatalogListing, EachPlatterReportsIgnoredWildcardsAfterItsBanner) {
    ImageFile disk(threeStyles());
    const std::string ignored = "Filename \"TOOLONGNAME\" is more than 8 characters; ignoring\n";
    // The ignored-wildcard warning repeats for each platter, right after its banner; platter 1 has
    // no T* match, so only its header follows.
    EXPECT_EQ(disk.run({"cat/all", "TOOLONGNAME", "T*"}).out,
              banner("1") + ignored + header("00001 ", "00059", "00013") + "\n" + banner("2") + ignored + kPlatterTwo +
                  "\n" + banner("3") + ignored + kPlatterThree);
}

TEST(CatalogListing, HtmlLinksNameTheImageByThePathGiven) {
    // The image lies in a sub-folder and is named by a relative path.
    TempDir dir;
    // The space in the folder name shows up as + in the link.
    std::filesystem::create_directory(dir / "my disks");
    goodDisk(IndexStyle::Old).writeTo(dir / "my disks" / "a~b.zarn");
    // The path is given relative to the working directory; the link encodes / as %2F and leaves ~
    // as it is.
    EXPECT_EQ(runZarnutil({"-html", "my disks/a~b.zarn", "cat", "BOWLING"}, {}, {dir.path(), {}}).out,
              header("00004 ", "00119", "00043") +
                  "<a href=\"vmedia.html?diskname=my+disks%2Fa~b.zarn&filename=BOWLING&prettyprint=1\">BOWLING </a>"
                  "   P   00010  00014  00003  00002\n");
}

TEST(CatalogListing, LongHelp) {
    ImageFile disk(goodDisk(IndexStyle::Old));
    // The help ends with the list of aliases, all of which run this same listing.
    EXPECT_EQ(disk.run({"help", "cat"}).out,
              "cat [-s|-u] [-r] [<wildcard list>]\n"
              "    List files on disk, or those matching any supplied wildcard.\n"
              "    Wildcards use \"?\" to match one char, \"*\" to match no or many.\n"
              "    Use flag \"-s\" to sort by starting address instead of name.\n"
              "    Use flag \"-u\" to sort by used sector count intead of name.\n"
              "    Use flag \"-r\" to reverse the sorting order.\n"
              "Command aliases: cat, catalog, dir, ls\n");
}

namespace {

// One index sector holding a problem in nearly every slot (N = 1: every name
// is at home in sector 0).
ImageBuilder brokenSlots() {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    // One old-style index sector: every name hashes to it, so only slot problems, not home-sector
    // ones, can show.
    cat.header(IndexStyle::Old, 1, 60, 99);
    cat.placeAt(0, 1, {.start = 10, .end = 12, .name = "GOOD1"});
    // An unknown state is reported with its value in hex and its name.
    cat.placeAt(0, 2, {.state = 0x42, .name = "ODD"});
    cat.placeAt(0, 3, {.type = 0x13, .name = "TYPO"});
    // A scratched entry still counts toward duplicate names.
    cat.placeAt(0, 4, {.state = IndexRecord::kScratched, .start = 10, .end = 12, .name = "GOOD1"});
    cat.placeAt(0, 5, {.start = 70, .end = 72, .name = "GOOD1"});
    // Invalid: no duplicate, and its extent is not examined.
    cat.placeAt(0, 6, {.state = IndexRecord::kInvalid, .start = 2, .end = 1, .name = "GOOD1"});
    cat.placeAt(0, 7, {.type = 0x00, .start = 13, .end = 14, .name = "CAF\xC9"});
    cat.placeAt(0, 8, {.start = 0, .end = 5, .name = "INSIDE"});
    // End before start is reported with both numbers.
    cat.placeAt(0, 9, {.start = 30, .end = 25, .name = "BACKWARD"});
    // End 120 on a 100-sector platter is reported as off the end.
    cat.placeAt(0, 10, {.start = 90, .end = 120, .name = "OFFEND"});
    // 12 to 13 touches GOOD1's last sector and CAFÉ's first, so both overlaps are reported.
    cat.placeAt(0, 11, {.start = 12, .end = 13, .name = "OVER"});
    // Encloses earlier extents with both of its ends outside them.
    cat.placeAt(0, 12, {.start = 9, .end = 15, .name = "\x01WRAP"});
    // Slot 13 is left empty, so both later entries follow an empty slot; LATE2 is reported
    // although invalid.
    cat.placeAt(0, 14, {.start = 40, .end = 41, .name = "LATE1"});
    cat.placeAt(0, 15, {.state = IndexRecord::kInvalid, .name = "LATE2"});
    return image;
}

// Four index sectors: a name away from a home sector that has room, one away
// from a full home sector, and entries after empty slots of their own sector
// and of an earlier one.
ImageBuilder homeSectors(bool homeOfSpillFull) {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 4, 60, 99);
    // These checks pin the builder's hash, so the layout below means what the comments say.
    for (const auto& [name, home] : {std::pair{"TAIL", 0}, {"ASTRAY", 0}, {"SPILL", 3}, {"NEXT", 1}, {"FULL", 1}}) {
        EXPECT_EQ(cat.homeBucket(name), home) << name;
    }
    cat.placeAt(0, 1, {.start = 10, .end = 11, .name = "TAIL"});
    // ASTRAY's home sector 0 still has room, so sitting in sector 1 is reported.
    cat.placeAt(1, 0, {.start = 12, .end = 13, .name = "ASTRAY"});
    // SPILL's move to sector 1 is reported only when its home sector 3 has room.
    cat.placeAt(1, 1, {.start = 14, .end = 15, .name = "SPILL"});
    cat.placeAt(1, 2, {.start = 16, .end = 17, .name = "NEXT"});
    // Slot 3 of sector 1 stays empty, so FULL follows an empty slot.
    cat.placeAt(1, 4, {.start = 18, .end = 19, .name = "FULL"});
    // Sector 3 holds invalid entries that belong there, all but its last slot
    // unless it is to be full.
    for (int slot = 0, n = 0; slot < (homeOfSpillFull ? 16 : 15); ++n) {
        const std::string name = "H" + std::to_string(n);
        if (cat.homeBucket(name) == 3) cat.placeAt(3, slot++, {.state = IndexRecord::kInvalid, .name = name});
    }
    return image;
}

// A platter whose index is sound and which holds the given files.
void platterWithFiles(ImageBuilder& image, int platter, const std::function<void(FileLayout&)>& lay) {
    // Two new-style index sectors, current end 50 and end area 59.
    CatalogBuilder cat(image, platter);
    cat.header(IndexStyle::New, 2, 50, 59);
    FileLayout files(cat);
    // The caller's callback lays the files.
    lay(files);
}

}  // namespace

TEST(CheckCommand, EverySlotOfTheIndexIsExamined) {
    // Problems come out in slot order, followed by the failure line.
    EXPECT_EQ(ImageFile(brokenSlots()).run({"check"}).out,
              "Sector 0, entry 2 has unknown file state 0x42, filename 'ODD'\n"
              "Sector 0, entry 3 has unknown file type 0x13 (should be 0x00 or 0x80)\n"
              "Sector 0, entry 4 has duplicate filename 'GOOD1', also at sector 0, entry 1\n"
              "Sector 0, entry 5 has duplicate filename 'GOOD1', also at sector 0, entry 1\n"
              "(warning) suspect filename 'CAF\u00c9'\n"
              "INSIDE starts at sector 0, which is inside the catalog index\n"
              "BACKWARD ends (25) before it starts (30)\n"
              "OFFEND is off the end of the disk (120 > 100)\n"
              "file extent of OVER (12,13) overlaps that of GOOD1 (10,12)\n"
              "file extent of OVER (12,13) overlaps that of CAF\u00c9 (13,14)\n"
              "(warning) suspect filename '\x01WRAP'\n"
              "File 'LATE1' has index at sector 0, entry 14, but it follows an empty index slot\n"
              "File 'LATE2' has index at sector 0, entry 15, but it follows an empty index slot\n"
              "Failed sanity check\n");
}

TEST(CheckCommand, EntriesAwayFromTheirHomeSector) {
    const std::string away = "'ASTRAY' filed in index sector 1, but it should be in sector 0\n";
    const std::string afterEmpty = "File 'FULL' has index at sector 1, entry 4, but it follows an empty index slot\n";
    // With sector 3 full, SPILL's overflow into sector 1 draws no report.
    EXPECT_EQ(ImageFile(homeSectors(true)).run({"check"}).out, away + afterEmpty + "Failed sanity check\n");
    EXPECT_EQ(ImageFile(homeSectors(false)).run({"check"}).out,
              away + "'SPILL' filed in index sector 1, but it should be in sector 3\n" + afterEmpty +
                  "Failed sanity check\n");
}

TEST(CheckCommand, AnInvalidEntryIsWalkedButItsExtentIsNot) {
    // GHOST's extent starts inside the index and holds REAL's whole extent;
    // neither counts for an invalid entry. Its home sector still does.
    const auto withGhostIn = [](int sector) {
        ImageBuilder image(1, 100);
        CatalogBuilder cat(image);
        cat.header(IndexStyle::Old, 4, 60, 99);
        cat.placeAt(sector, 0, {.state = IndexRecord::kInvalid, .start = 2, .end = 20, .name = "GHOST"});
        FileLayout(cat).program("REAL", kSource, 12);
        return image;
    };
    // GHOST's home sector under this hash, checked on a throwaway image below.
    const int home = 2;
    ImageBuilder probe(1, 100);
    // header returns the builder, so the hash can be queried in the same expression.
    ASSERT_EQ(CatalogBuilder(probe).header(IndexStyle::Old, 4, 60, 99).homeBucket("GHOST"), home);
    // GHOST's extent 2 to 20 starts in the index and covers REAL at 12, yet at home it passes.
    EXPECT_EQ(ImageFile(withGhostIn(home)).run({"check"}).out, "Looks OK\n");
    // Filed away from home, the invalid entry is reported.
    EXPECT_EQ(ImageFile(withGhostIn(1)).run({"check"}).out,
              "'GHOST' filed in index sector 1, but it should be in sector 2\nFailed sanity check\n");
}

TEST(CheckCommand, FileChecksAndTheirResult) {
    struct Case {
        const char* what;
        std::function<void(FileLayout&)> lay;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no files", [](FileLayout&) {}, "Looks OK\n"},
        {"a program whose records hold an error says nothing of its own",
         [](FileLayout& files) { files.file("BROKEN", FileType::Program, dataSectors(1), 10); },
         "Failed sanity check\n"},
        {"a program of the second type matches no handler",
         [](FileLayout& files) { files.file("PRIME", FileType::Program2, tokenizeProgram("PRIME", kSource), 10); },
         "Failed sanity check\n"},
        {"warnings, and every file is checked",
         [](FileLayout& files) {
             // GOOD lies between the two renamed programs; both warnings appear, so checking goes
             // on after a failing file.
             files.file("RENAMED", FileType::Program, tokenizeProgram("OTHER", kSource), 10);
             files.program("GOOD", kSource, 20);
             files.file("SECOND", FileType::Program, tokenizeProgram("THIRD", kSource), 30);
         },
         "RENAMED warnings: \n     file RENAMED's header block indicates file name 'OTHER'\n"
         "SECOND warnings: \n     file SECOND's header block indicates file name 'THIRD'\n"
         "Failed sanity check\n"},
        {"a suspect name alone passes",
         [](FileLayout& files) { files.file("\xC4RGER", FileType::Data, dataSectors(1), 10); },
         "(warning) suspect filename '\u00c4RGER'\nLooks OK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageBuilder image(1, 60);
        // Each case gets a fresh 60-sector image with a sound new-style index.
        platterWithFiles(image, 0, c.lay);
        EXPECT_EQ(ImageFile(std::move(image)).run({"check"}).out, c.expected);
    }
}

TEST(CheckCommand, PlattersInOrderUntilTheFirstFailure) {
    const auto layGood = [](FileLayout& files) { files.program("GOOD", kSource, 10); };
    const auto layRenamed = [](FileLayout& files) {
        files.file("RENAMED", FileType::Program, tokenizeProgram("OTHER", kSource), 10);
    };
    // Three platters; platters 1 and 3 differ only in their files.
    ImageBuilder image(3, 60);
    platterWithFiles(image, 0, layGood);
    // Platter 2: its header fails, so its bad file is not examined.
    platterWithFiles(image, 1, layRenamed);
    // Rewrites platter 2's header: current end 59 past end area 58 fails the header check.
    CatalogBuilder(image, 1).header(IndexStyle::New, 2, 59, 58);
    platterWithFiles(image, 2, layRenamed);
    ImageFile disk(std::move(image));
    // check/all stops at platter 2, so platter 3's renamed file is never reached.
    EXPECT_EQ(disk.run({"check/all"}).out,
              "Platter 2 supposedly has more cataloged sectors in use than available\nFailed sanity check\n");
    // Checking platter 3 alone does report it.
    EXPECT_EQ(disk.run({"check/3"}).out,
              "RENAMED warnings: \n     file RENAMED's header block indicates file name 'OTHER'\n"
              "Failed sanity check\n");
    EXPECT_EQ(disk.run({"check/1"}).out, "Looks OK\n");

    // A platter whose header gives no index sectors passes.
    ImageBuilder empty(1, 60);
    // Zero index sectors: the check says there is no catalog and still passes.
    CatalogBuilder(empty).header(IndexStyle::Old, 0, 10, 59);
    EXPECT_EQ(ImageFile(std::move(empty)).run({"check"}).out, "The disk has no catalog\nLooks OK\n");
}

TEST(CheckCommand, AnyArgumentShowsTheUsage) {
    ImageBuilder image(1, 60);
    platterWithFiles(image, 0, [](FileLayout& files) { files.program("GOOD", kSource, 10); });
    const std::string usage =
        "check\n"
        "    Inspect the disk and file data structures and report any integrity issues.\n"
        "    However, if problems are found, nothing is fixed.\n";
    ImageFile disk(std::move(image));
    // Any argument to check prints the usage to standard error.
    EXPECT_EQ(disk.run({"check", "GOOD"}).err, usage);
    EXPECT_EQ(disk.run({"help", "check"}).out, usage);
}

namespace {

// Expected index usage text, from the shared fixture helper.
const std::string kIndexHelp = longHelpText("index");

std::string styleLine(const std::string& platter, const std::string& style) {
    return "Platter " + platter + ": the catalog index " + style + "\n";
}

}  // namespace

TEST(IndexCommand, ReportsAndConvertsEachPlatter) {
    ImageFile disk(threeStyles());
    const std::string triByte = styleLine("3", "is tri-byte (and this util doesn't support it well");
    // The script ends with exit and y: the image was changed, so exit asks before leaving.
    // Converting all to new reports only the tri-byte refusal, yet the next report shows platter 1
    // converted, and cat/1 lists with the apostrophe.
    EXPECT_EQ(disk.run({}, "index/all\nindex/all new\nindex/all\ncat/1\nexit\ny\n").out,
              kBanner + "zarn/1>" + styleLine("1", "is the old style") + styleLine("2", "is the new style") + triByte +
                  "zarn/1>Can't deal with tri-byte catalogs yet\n"
                  "zarn/1>" + styleLine("1", "is the new style") + styleLine("2", "is the new style") + triByte +
                  "zarn/1>" + header("00001'", "00059", "00013") + "ONE        P   00010  00012  00003  00000\n" +
                  "zarn/1>" + kExitQuestion);
}

TEST(IndexCommand, WrongArgumentsShowTheUsageAndChangeNothing) {
    ImageFile disk(goodDisk(IndexStyle::Old));
    // Unchanged, the image lets the program end without the question.
    EXPECT_EQ(disk.run({}, "index NEW\nindex old new\nindex 1\nindex old\nindex\nexit\n").out,
              kBanner + "zarn>" + kIndexHelp + "zarn>" + kIndexHelp + "zarn>" + kIndexHelp + "zarn>zarn>" +
                  styleLine("1", "is the old style") + "zarn>");
    EXPECT_EQ(disk.run({"help", "index"}).out, kIndexHelp);
    // Converting twice is silent; the second is already in that style. The change makes exit ask.
    EXPECT_EQ(disk.run({}, "index new\nindex new\nindex\nexit\ny\n").out,
              kBanner + "zarn>zarn>zarn>" + styleLine("1", "is the new style") + "zarn>" + kExitQuestion);
}

TEST(IndexCommand, AConvertedIndexIsSavedAndFoundAgain) {
    ImageFile disk(goodDisk(IndexStyle::Old));
    // -save writes the changed image back; each run below reads the saved file.
    EXPECT_EQ(disk.run({"-save", "index", "new"}).out, "");
    // Read anew from the saved file: every file is found by its new-style hash.
    EXPECT_EQ(disk.run({"cat"}).out, header("00004'", "00119", "00043") + kGoodFiles);
    EXPECT_EQ(disk.run({"check"}).out, "Looks OK\n");
    EXPECT_EQ(disk.run({"-save", "index", "old"}).out, "");
    EXPECT_EQ(disk.run({"cat"}).out, header("00004 ", "00119", "00043") + kGoodFiles);
    // The four files have distinct home sectors in both styles, so the old
    // index comes back exactly as it was built.
    EXPECT_EQ(disk.bytes("disk.zarn"), disk.builder.image());

    // A crowded index, where most entries overflow their home sector.
    ImageBuilder image(1, 120);
    CatalogBuilder cat(image);
    // 29 entries in two sectors of 31 slots.
    cat.header(IndexStyle::New, 2, 100, 119);
    for (int n = 0; n < 29; ++n) {
        cat.add({.type = 0x00, .start = 10 + 3 * n, .end = 12 + 3 * n, .name = "F" + std::to_string(n)});
    }
    ImageFile crowded(std::move(image));
    const std::string before = crowded.run({"cat"}).out;
    // 23 is the length of this first header line, newline included.
    ASSERT_EQ(before.substr(0, 23), "INDEX SECTORS = 00002'\n");
    // Five header lines plus one per file.
    ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 5 + 29);
    EXPECT_EQ(crowded.run({"-save", "index", "old"}).out, "");
    // Apart from the style mark, the listing is unchanged.
    EXPECT_EQ(crowded.run({"cat"}).out, "INDEX SECTORS = 00002 \n" + before.substr(23));
}

TEST(IndexCommand, AnEntryThatLookupCannotReachStopsEveryConversion) {
    ImageBuilder two(2, 120);
    layGoodCatalog(two, 0, IndexStyle::Old);
    CatalogBuilder lost(two, 1);
    lost.header(IndexStyle::Old, 1, 20, 119);
    // Slot 1 stays empty, so LOST in slot 2 cannot be found by lookup.
    lost.placeAt(0, 2, {.type = 0x00, .start = 10, .end = 12, .name = "LOST"});
    ImageFile disk(std::move(two));
    const std::string refusal =
        "Platter 2: 'LOST' lies beyond an empty index slot where lookup can't find it; "
        "no catalog index was converted\n";
    // The refusal on platter 2 leaves platter 1 unconverted too, and index/2 old prints nothing
    // because platter 2 is already old style. Nothing changed, so exit asks no question.
    EXPECT_EQ(disk.run({}, "index/all new\nindex/all\nindex/2 old\nexit\n").out,
              kBanner + "zarn/1>" + refusal + "zarn/1>" + styleLine("1", "is the old style") +
                  styleLine("2", "is the old style") + "zarn/1>zarn/1>");
    // Platter 1 alone converts; platter 2 is then refused, and the change to platter 1 makes exit
    // ask.
    EXPECT_EQ(disk.run({}, "index/1 new\nindex/all\nindex/2 new\nexit\ny\n").out,
              kBanner + "zarn/1>zarn/1>" + styleLine("1", "is the new style") + styleLine("2", "is the old style") +
                  "zarn/1>" + refusal + "zarn/1>" + kExitQuestion);
}

TEST(CatalogNames, ANulByteIsPartOfTheNameEverywhere) {
    using namespace std::string_literals;
    ImageBuilder image(2, 60);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 30, 59);
    FileLayout files(cat);
    // Its program header names PROG, so the check warns about the mismatch.
    files.file("P\0G"s, FileType::Program, tokenizeProgram("PROG", kSource), 10);
    // A data file whose control record carries the program flag.
    cat.add("D\0"s, FileType::Data, 20, 22, 3);
    // A data entry whose control record carries the program flag: the check finds no plausible
    // control record.
    cat.controlRecord(22, FileType::Program, 3);
    // Platter 2 holds one entry with an unknown state and a NUL in its name.
    CatalogBuilder(image, 1).header(IndexStyle::Old, 1, 30, 59).placeAt(0, 1, {.state = 0x42, .name = "O\0D"s});
    ImageFile disk(std::move(image));

    // The string_literals suffix keeps the NULs inside the expected text.
    EXPECT_EQ(disk.run({"cat"}).out, header("00001 ", "00059", "00030") +
                                         "D\0         D   00020  00022  00003  00000"s + kBad + "\n" +
                                         "P\0G        P   00010  00012  00003  00000"s + kBad + "\n");
    // Suspect-name warnings come first for both entries, then the per-file checks.
    EXPECT_EQ(disk.run({"check"}).out,
              "(warning) suspect filename 'P\0G'\n"
              "(warning) suspect filename 'D\0'\n"
              "P\0G warnings: \n"
              "     file P\0G's header block indicates file name 'PROG'\n"
              "D\0 doesn't have a plausible file control record\n"
              "Failed sanity check\n"s);
    EXPECT_EQ(disk.run({"check/2"}).out,
              "Sector 0, entry 1 has unknown file state 0x42, filename 'O\0D'\nFailed sanity check\n"s);
}

TEST(DamagedCatalogHeader, EveryCommandSaysSoInOneLineAndGoesOnWithTheOtherPlatters) {
    // Platter 2 claims 200 index sectors of its 64; platters 1 and 3 are sound.
    ImageBuilder three(3, 64);
    CatalogBuilder first(three, 0);
    first.header(IndexStyle::Old, 1, 13, 63);
    FileLayout(first).program("ONE", kSource, 10);
    // Platter 2 claims 200 index sectors on a 64-sector platter.
    CatalogBuilder(three, 1).header(IndexStyle::Old, 200, 20, 63);
    CatalogBuilder last(three, 2);
    last.header(IndexStyle::New, 1, 13, 63);
    FileLayout(last).program("THREE", kSource, 10);
    ImageFile disk(std::move(three));
    // A tri-byte header holds the count in two bytes: 0x0040 is the platter's own size.
    ImageBuilder one(1, 64);
    // The count equals the platter's size, and is still reported as damaged.
    CatalogBuilder(one).header(IndexStyle::TriByte, 64, 20, 63);
    // Written beside the main image so compare can open it by name.
    one.writeTo(disk.dir / "one.zarn");

    const std::string damaged =
        "Platter 2 has a damaged catalog header: it claims 200 index sectors, but the platter has only 64 sectors\n";
    const std::string oneDamaged =
        "Platter 1 of \"one.zarn\" has a damaged catalog header: it claims 64 index sectors, but the platter has "
        "only 64 sectors\n";
    // Expected dump of the damaged platter's sector 0: the header row, then 15 rows of zeros.
    std::string sectorZero =
        "### Disk Sector 0 ###\n00: 00 c8 00 15 00 40 00 00 00 00 00 00 00 00 00 00   .....@..........\n";
    for (int row = 1; row < 16; ++row) {
        // Row offsets in hex, 0x10 to 0xf0: 16 rows of 16 bytes.
        sectorZero += sfmt("%02x:", 16 * row);
        for (int i = 0; i < 16; ++i) sectorZero += " 00";
        sectorZero += "   ................\n";
    }
    // The line that tells of the damage goes to standard error; what the
    // command could still do, to standard output.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    // Every case exits with status 1; the damage line goes to standard error while cat/all still
    // lists platters 1 and 3.
    const std::vector<Case> cases = {
        {{"cat/all"},
         banner("1") + header("00001 ", "00063", "00013") + "ONE        P   00010  00012  00003  00000\n\n" +
             banner("2") + "\n" + banner("3") + header("00001'", "00063", "00013") +
             "THREE      P   00010  00012  00003  00000\n",
         damaged},
        {{"ls/2", "-s", "A*"}, "", damaged},
        {{"list/2", "ONE"}, "", damaged},
        {{"listd/2", "ONE"}, "", damaged},
        {{"dump/2", "ONE"}, "", damaged},
        // The word may still name a sector: the damaged header itself, here.
        {{"dump/2", "0"}, sectorZero, damaged},
        {{"index/all", "new"}, "", damaged + "Warning: changes were not saved\n"},
        {{"compare/1", "/2"}, "", damaged},
        {{"compare/2", "/3"}, "", damaged},
        {{"compare", "one.zarn"}, "", oneDamaged},
    };
    for (const Case& c : cases) {
        const RunResult result = disk.run(c.args);
        EXPECT_EQ(result.out, c.out) << c.args.front();
        EXPECT_EQ(result.err, c.err) << c.args.front();
        EXPECT_EQ(result.status, 1) << c.args.front();
    }
    // With both streams in one place, the lines keep the order they were printed in.
    const RunResult merged = runZarnutil({disk.name, "cat/all"}, {},
                                         {.workingDirectory = disk.dir.path(), .runner = {"sh", "-c", "exec \"$@\" 2>&1", "sh"}});
    EXPECT_EQ(merged.out, banner("1") + header("00001 ", "00063", "00013") + "ONE        P   00010  00012  00003  00000\n\n" +
                              banner("2") + damaged + "\n" + banner("3") + header("00001'", "00063", "00013") +
                              "THREE      P   00010  00012  00003  00000\n");
    // The check reports the header in its own words.
    EXPECT_EQ(disk.run({"check/2"}).out, "Platter 2 reports an index that larger than the disk\nFailed sanity check\n");
    // With one platter the message names the disk instead of a platter.
    EXPECT_EQ(runZarnutil({"one.zarn", "cat"}, {}, {disk.dir.path(), {}}).err,
              "The disk has a damaged catalog header: it claims 64 index sectors, but the platter has only 64 "
              "sectors\n");
}
