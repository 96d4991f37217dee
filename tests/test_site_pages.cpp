// The pieces of a published collection's pages that are plain text work:
// page names made from catalog names and image paths, the line references of
// a BASIC listing, listing text on a page, and the words that search finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "fixture/SiteSamples.h"
#include "site/lineReferences.h"
#include "site/pageNames.h"
#include "site/searchData.h"
#include "site/sitePages.h"
#include "support/textutil.h"

namespace {

std::string lower(const std::string& text) { return asciiLowercase(text); }

TEST(SitePageNames, CatalogNamesBecomeSafePageNames) {
    const struct {
        std::string name;
        std::string page;
    } cases[] = {
        {"BOWLING", "BOWLING"},
        {"bowl", "-b-o-w-l"},
        {"A/B?C#D%", "A_2FB_3FC_23D_25"},
        {"A B", "A_20B"},
        {"A.B", "A_2EB"},
        {"\xC4RGER", "_C4RGER"},
        {"\x01X", "_01X"},
        {"CON", "CON_"},
        {"Con", "C-o-n"},
        {"COM1", "COM1_"},
        {"LPT0", "LPT0"},
        {"", "_"},
    };
    for (const auto& c : cases) EXPECT_EQ(catalogPageName(c.name), c.page) << c.name;
}

// Every page name differs from every other even where case does not count:
// all names of up to three bytes over an alphabet of the bytes that could
// collide (letters of both cases, the escapes' own characters, Latin-1).
TEST(SitePageNames, DistinctNamesStayDistinctWhereCaseDoesNotCount) {
    const std::string alphabet = std::string("AaZz0_-.~ /%\x01\xC4\xE4") + std::string(1, '\0');
    std::set<std::string> names = {"", "CON", "con", "Con", "NUL", "COM1", "com1"};
    for (char a : alphabet) {
        names.insert(std::string(1, a));
        for (char b : alphabet) {
            names.insert(std::string{a, b});
            for (char c : alphabet) names.insert(std::string{a, b, c});
        }
    }
    std::set<std::string> pages;
    for (const std::string& name : names) {
        const std::string page = catalogPageName(name);
        EXPECT_EQ(page.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"),
                  std::string::npos)
            << page;
        EXPECT_TRUE(pages.insert(lower(page)).second) << "two names share " << page;
    }
}

TEST(SitePageNames, ImagePathsBecomeDistinctFolderNames) {
    EXPECT_EQ(imageFolderName("disk1.zarn"), "disk1.zarn");
    const std::string paths[] = {"disk1.zarn", "Disk1.zarn", "DISK1.ZARN", "games/disk1.zarn", "games_disk1.zarn",
                                 "a b.zarn", "a-b.zarn", ".hidden.zarn", "con.zarn", "d\xC3\xA9j\xC3\xA0.zarn",
                                 "?#%.zip", "x/y/z.zarn"};
    std::set<std::string> folders;
    for (const std::string& path : paths) {
        const std::string folder = imageFolderName(path);
        EXPECT_EQ(folder, imageFolderName(path)) << "the same path, the same folder";
        EXPECT_EQ(folder.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789._-~"), std::string::npos) << folder;
        EXPECT_NE(folder.front(), '.') << folder;
        EXPECT_TRUE(folders.insert(lower(folder)).second) << path << " shares " << folder;
    }
    EXPECT_TRUE(imageFolderName("Games/Disk 1.zarn").starts_with("games_disk-1.zarn~"));
}

TEST(SiteLineReferences, NumbersAfterJumpsOutsideStringsAndRemarks) {
    const struct {
        std::string line;
        std::vector<long> references;
    } cases[] = {
        {"10 GOTO 100", {100}},
        {"20 ON X GOTO 100, 200,300", {100, 200, 300}},
        {"30 IF A>1 THEN 50", {50}},
        {"40 GOSUB '12", {}},
        {"50 PRINT \"GOTO 10\":GOTO 20", {20}},
        {"60 REM GOTO 10:GOSUB 20", {20}},
        {"70 % GOTO 10", {}},
        {"80 IF A THEN 10 ELSE 20", {10, 20}},
        {"90 PRINTUSING 100,A", {100}},
        {"0100 GOTO 10", {10}},
        {"   : GOSUB 200", {200}},
        {"110 GOTOX", {}},
        {"# Sector 12, program filename = 'GOTO 5'", {}},
    };
    for (const auto& c : cases) {
        std::vector<long> found;
        for (const LineReference& reference : lineReferences(c.line)) {
            EXPECT_EQ(c.line.substr(reference.offset, reference.length), std::to_string(reference.number)) << c.line;
            found.push_back(reference.number);
        }
        EXPECT_EQ(found, c.references) << c.line;
    }
    EXPECT_EQ(leadingLineNumber("  120 PRINT"), 120);
    EXPECT_EQ(leadingLineNumber("# Sector 1"), std::nullopt);
}

TEST(SitePageText, EscapesMarkupAndShowsControlCharactersInOneColumn) {
    EXPECT_EQ(pageText("A<B & C>D \"E\""), "A&lt;B &amp; C&gt;D &quot;E&quot;");
    EXPECT_EQ(pageText("A\x01Z"), "A<span class=\"cc\" title=\"byte \\01\">\u2401</span>Z");
    EXPECT_EQ(pageText("\x7F"), "<span class=\"cc\" title=\"byte \\7F\">\u2421</span>");
    EXPECT_EQ(pageText("\u0085"), "<span class=\"cc\" title=\"byte \\85\">\uFFFD</span>");
    EXPECT_EQ(pageText("\u00C4\u00DF"), "\u00C4\u00DF");
}

TEST(SiteSearchWords, RunsOfLettersAndDigitsInUpperCase) {
    const struct {
        std::string line;
        bool program;
        std::vector<std::string> words;
    } cases[] = {
        {"10 PRINT \"Payroll tax\"", true, {"PRINT", "PAYROLL", "TAX"}},
        {"120 GOTO 1000", true, {"GOTO", "1000"}},
        {"120 GOTO 1000", false, {"120", "GOTO", "1000"}},
        {"A$=B1:X=1", false, {"B1"}},
        {"gr\u00F6\u00DFe \u00E9t\u00E9", false, {"GR\u00D6\u00DFE", "\u00C9T\u00C9"}},
    };
    for (const auto& c : cases) EXPECT_EQ(searchWords(c.line, c.program), c.words) << c.line;
    // The search script computes the same hash (FNV-1a of the UTF-8 bytes).
    EXPECT_EQ(partHash(""), 2166136261u);
    EXPECT_EQ(partHash("a"), 0xE40C292Cu);
}

// The files of an image laid out carry their lines escaped once, as the
// search data writes them; that data is what the lines themselves give, as
// the site's record of a kept image gives them back.
TEST(SiteSearchData, LinesEscapedWhenLaidOutGiveTheDataOfTheLinesThemselves) {
    const std::map<std::string, TextLines> listings = {
        {"P", {"10 PRINT \"A\\B\"", "20 REM gr\u00F6\u00DFe \x01 \x7F", "30 GOTO 10"}},
        {"D", {"\"\"", "", "\xFF\xFE no UTF-8", "\U0001F600 beyond the first plane"}},
        {"E", {}},
    };
    const SiteImage image = sampleImage("one.zarn", {sampleProgram("P", listings.at("P")),
                                                     sampleData("D", listings.at("D")), sampleData("E", {})});
    const ImageSummary laidOut = renderImage(image, SiteOptions{}).summary;
    ImageSummary recorded = laidOut;
    for (FileSummary& file : recorded.files) {
        ASSERT_TRUE(file.scriptLines.has_value()) << file.nameBytes;
        EXPECT_TRUE(file.lines.empty()) << file.nameBytes;
        file.lines = listings.at(file.nameBytes);
        file.scriptLines.reset();
        file.words.reset();
    }
    const auto parts = [](const ImageSummary& summary) {
        std::map<std::string, std::string> pages;
        searchData({summary}, [&](const SitePage& page) { pages[page.path] = page.content; });
        return pages;
    };
    const std::map<std::string, std::string> fromLaidOut = parts(laidOut);
    EXPECT_EQ(fromLaidOut, parts(recorded));
    // The text parts hold the lines as JSON strings, in ASCII.
    const std::string& text = fromLaidOut.at("search/t-0.js");
    for (const char* escaped : {"\"10 PRINT \\\"A\\\\B\\\"\"", "\\u0001 \\u007f\"", "\"\\ufffd\\ufffd no UTF-8\"",
                                "\"\\ud83d\\ude00 beyond", ",\"\","}) {
        EXPECT_NE(text.find(escaped), std::string::npos) << escaped;
    }
}

}  // namespace

// A dump goes onto its page line by line as page text, each sector heading
// anchored; rows with markup, DEL and a heading without a number among them.
TEST(SitePageText, ADumpIsPageTextWithEachSectorHeadingAnchored) {
    const std::vector<std::string> lines = {
        "### Disk Sector 12 ###",
        "00: 22 3c 26 3e 7f 41   \"<&>\x7F" "A",
        "10: 41 42 43   ABC",
        "### Disk Sector 13 ###",
        "00: 00   .",
        "### Disk Sector x ###",
        "20: 3c   <",
        "30: 41   A",
    };
    std::string dump;
    std::string expected;
    for (const std::string& line : lines) {
        dump += line + "\n";
        const bool heading = line.starts_with("### Disk Sector 1");
        expected += heading ? "<span id=\"S" + line.substr(16, 2) + "\">" + pageText(line) + "</span>\n"
                            : pageText(line) + "\n";
    }
    SiteImage image;
    image.path = "dumped.zarn";
    SitePlatter platter;
    SiteFile file;
    file.name = file.nameBytes = "F";
    file.dump = dump;
    platter.files.push_back(file);
    image.platters.push_back(platter);
    // And the last line without its line end.
    image.platters.front().files.push_back(file);
    image.platters.front().files.back().name = image.platters.front().files.back().nameBytes = "G";
    image.platters.front().files.back().dump.pop_back();

    const RenderedImage rendered = renderImage(image, SiteOptions{});
    for (const char* name : {"1/F.html", "1/G.html"}) {
        const auto page = std::ranges::find(rendered.pages, std::string(name), &SitePage::path);
        ASSERT_NE(page, rendered.pages.end()) << name;
        const std::size_t start = page->content.find("<pre class=\"dump\">") + 18;
        EXPECT_EQ(page->content.substr(start, page->content.find("</pre>", start) - start), expected) << name;
    }
}
