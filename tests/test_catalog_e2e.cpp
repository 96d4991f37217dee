// End-to-end: the catalog listing `cat`, the consistency check `check` and
// the index-style command `index`, on images of good and broken catalogs.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "disk/zarnlib.h"
#include "fixture/CatalogBuilder.h"
#include "fixture/DataFileBuilder.h"
#include "fixture/EditFileBuilder.h"
#include "fixture/FileLayout.h"
#include "fixture/ImageFile.h"
#include "handlers/basicTokenizer.h"

namespace {

const char* const kSource = "10 PRINT \"HELLO\"\n20 END \n";
const std::string kColumns = "NAME     TYPE  START   END   USED   FREE\n";
const std::string kBad = "   [non-standard or bad format]";
const std::string kExitQuestion =
    "Warning: the disk image has been modified without being saved.\nDo you really want to exit (y/n)? ";

// Data file contents of one to four sectors: records, then the end-of-data marker.
std::vector<Sector> dataSectors(int records) {
    DataFileBuilder data;
    for (int i = 0; i < records; ++i) data.string("SMITH").number(i).endRecord();
    return data.endOfData().sectors();
}

// The three header lines, the empty line and the column header.
std::string header(const std::string& indexSectors, const std::string& endArea, const std::string& current) {
    return "INDEX SECTORS = " + indexSectors + "\nEND CAT. AREA = " + endArea + "\nCURRENT END   = " + current +
           "\n\n" + kColumns;
}

// A sound catalog: a program with free sectors, a data file, an EDIT file
// and a scratched program, filed by hash in the given index style.
ImageBuilder goodDisk(IndexStyle style) {
    ImageBuilder image(1, 120);
    CatalogBuilder cat(image);
    cat.header(style, 4, 43, 119);
    FileLayout files(cat);
    files.program("BOWLING", kSource, 10, 2);
    files.file("ADDRS", FileType::Data, dataSectors(2), 20);
    files.file("NOTES", FileType::Data, EditFileBuilder::type1("NOTES").line("HELLO").line("WORLD").sectors(), 30);
    const std::vector<Sector> old = tokenizeProgram("OLDPROG", kSource);
    placeSectors(image, 0, 40, old);
    cat.add({.state = ZarnIndex::kScratched, .start = 40, .end = 43, .name = "OLDPROG"});
    cat.controlRecord(43, FileType::Program, 4);
    return image;
}

const std::string kGoodFiles =
    "ADDRS      D   00020  00023  00004  00000\n"
    "BOWLING    P   00010  00015  00004  00002\n"
    "NOTES      D   00030  00032  00003  00000   [edit]\n"
    "OLDPROG   SP   00040  00043  00004  00000\n";

}  // namespace

TEST(CatalogListing, GoodCatalogsOfBothStylesListAndCheckClean) {
    for (const auto& [style, mark] : {std::pair{IndexStyle::Old, " "}, std::pair{IndexStyle::New, "'"}}) {
        SCOPED_TRACE(mark);
        ImageFile disk(goodDisk(style));
        const std::string listing = header(std::string("00004") + mark, "00119", "00043") + kGoodFiles;
        EXPECT_EQ(disk.run({"cat"}).out, listing);
        EXPECT_EQ(disk.run({"ls", "*"}).out, listing);
        EXPECT_EQ(disk.run({"check"}).out, "Looks OK\n");
    }
}

namespace {

// Files whose name, start and used orders differ; MID and ZED share their
// extent, and DAMAGED has an implausible one. N = 1, so the entries lie in
// the order they are added: ZED, ALPHA, MID, BETA, DAMAGED.
ImageBuilder sortDisk() {
    ImageBuilder image(1, 80);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 50, 79);
    FileLayout files(cat);
    files.file("ZED", FileType::Data, dataSectors(1), 40);
    files.file("ALPHA", FileType::Data, dataSectors(3), 20);
    cat.add("MID", FileType::Data, 40, 42, 3);
    files.file("BETA", FileType::Data, dataSectors(0), 30);
    cat.add({.type = 0x00, .start = 50, .end = 50, .name = "DAMAGED"});
    return image;
}

}  // namespace

TEST(CatalogListing, SortFlagsAndWildcards) {
    ImageFile disk(sortDisk());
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
        std::string before = "";
    };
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
        std::string expected = c.before + header("00001 ", "00079", "00050");
        for (const std::string& name : c.order) expected += lines.at(name);
        EXPECT_EQ(disk.run(args).out, expected) << ::testing::PrintToString(c.args);
    }
}

namespace {

// Names that need care on output, every annotation and status, a scratched
// and an invalid entry, and header fields of 0 (shown as -1).
ImageBuilder markedDisk() {
    ImageBuilder image(1, 100);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, -1, -1);
    FileLayout files(cat);
    files.program("AB C", kSource, 10);
    files.file("A<B>&\"C", FileType::Data, dataSectors(1), 15);
    files.file("CAF\xC9", FileType::Data, dataSectors(1), 20);
    files.file("NOTES", FileType::Data, EditFileBuilder::type1("NOTES").line("HELLO").sectors(), 25);
    cat.add({.type = 0x13, .start = 30, .end = 32, .name = "ODDTYPE"});
    cat.controlRecord(32, FileType::Program, 3);
    placeSectors(image, 0, 35, dataSectors(1));
    cat.add({.state = ZarnIndex::kScratched, .type = 0x00, .start = 35, .end = 37, .name = "OLD"});
    cat.controlRecord(37, FileType::Data, 3);
    files.file("PRIME", FileType::Program2, tokenizeProgram("PRIME", kSource), 40);
    files.file("RENAMED", FileType::Program, tokenizeProgram("OTHER", kSource), 45);
    cat.add({.state = ZarnIndex::kInvalid, .start = 50, .end = 52, .name = "GONE"});
    return image;
}

}  // namespace

TEST(CatalogListing, AnnotationsStatusesAndLatin1Names) {
    ImageFile disk(markedDisk(), "my disk.zarn");
    EXPECT_EQ(disk.run({"cat"}).out, header("00001 ", "-0001", "-0001") +
                                         "A<B>&\"C    D   00015  00017  00003  00000\n"
                                         "AB C       P   00010  00013  00004  00000\n"
                                         "CAF\u00c9       D   00020  00022  00003  00000\n"
                                         "NOTES      D   00025  00027  00003  00000   [edit]\n"
                                         "ODDTYPE    ?  00030  00032  00003  00000" + kBad + "\n"
                                         "OLD       SD   00035  00037  00003  00000\n"
                                         "PRIME      P'  00040  00043  00004  00000" + kBad + "\n"
                                         "RENAMED    P   00045  00048  00004  00000" + kBad + "\n");
}

TEST(CatalogListing, HtmlLinksEncodeTheirPartsAndEscapeTheShownName) {
    ImageFile disk(markedDisk(), "my disk.zarn");
    const std::string link = "<a href=\"vmedia.html?diskname=my+disk.zarn&filename=";
    EXPECT_EQ(disk.run({"-html", "cat", "A*", "CAF?"}).out,
              header("00001 ", "-0001", "-0001") + link + "A%3CB%3E%26%22C&prettyprint=1\">A&lt;B&gt;&amp;&quot;C </a>"
                                                 "   D   00015  00017  00003  00000\n" +
                  link + "AB+C&prettyprint=1\">AB C    </a>   P   00010  00013  00004  00000\n" + link +
                  "CAF%C3%89&prettyprint=1\">CAF\u00c9    </a>   D   00020  00022  00003  00000\n");
}

namespace {

// Three platters, one per index style, each holding one file.
ImageBuilder threeStyles() {
    ImageBuilder image(3, 60);
    CatalogBuilder old(image, 0);
    old.header(IndexStyle::Old, 1, 13, 59);
    FileLayout(old).program("ONE", kSource, 10);
    CatalogBuilder fresh(image, 1);
    fresh.header(IndexStyle::New, 1, 12, 59);
    FileLayout(fresh).file("TWO", FileType::Data, dataSectors(1), 10);
    CatalogBuilder wide(image, 2);
    wide.header(IndexStyle::TriByte, 1, 13, 59);
    FileLayout(wide).program("THREE", kSource, 10);
    return image;
}

const std::string kPlatterOne = header("00001 ", "00059", "00013") + "ONE        P   00010  00013  00004  00000\n";
const std::string kPlatterTwo = header("00001'", "00059", "00012") + "TWO        D   00010  00012  00003  00000\n";
const std::string kPlatterThree = header("00001&", "00059", "00013") + "THREE      P   00010  00013  00004  00000\n";

std::string banner(const std::string& platter) {
    return "-------------------- Platter #" + platter + " --------------------\n";
}

}  // namespace

TEST(CatalogListing, AllPlattersWithBannersAndOnePlatterWithout) {
    ImageFile disk(threeStyles());
    EXPECT_EQ(disk.run({"cat/all"}).out,
              banner("1") + kPlatterOne + "\n" + banner("2") + kPlatterTwo + "\n" + banner("3") + kPlatterThree);
    EXPECT_EQ(disk.run({"dir/3"}).out, kPlatterThree);
    EXPECT_EQ(disk.run({"check/all"}).out, "Looks OK\n");
}

TEST(CatalogListing, LongHelp) {
    ImageFile disk(goodDisk(IndexStyle::Old));
    EXPECT_EQ(disk.run({"help", "cat"}).out,
              "cat [-s|-u] [-r] [<wildcard list>]\n"
              "    List files on disk, or those matching any supplied wildcard.\n"
              "    Wildcards use \"?\" to match one char, \"*\" to match no or many.\n"
              "    Use flag \"-s\" to sort by starting address instead of name.\n"
              "    Use flag \"-u\" to sort by used sector count intead of name.\n"
              "    Use flag \"-r\" to reverse the sorting order.\n"
              "Command aliases: cat, catalog, dir, ls\n");
}
