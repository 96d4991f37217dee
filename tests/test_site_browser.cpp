// A published collection as a real browser shows it, opened from the file
// system: search results, the catalog links' page, the anchors and links of a
// listing, sorting from the keyboard, a phone's narrow screen. Each test
// starts one headless browser and opens every page it needs in it.
#include <gtest/gtest.h>

#include <algorithm>

#include "compose/CatalogBuilder.h"
#include "disk/ZarnFilename.h"
#include "fixture/HeadlessBrowser.h"
#include "fixture/LinkChecker.h"
#include "fixture/LoadedImage.h"
#include "fixture/SiteSamples.h"
#include "fixture/TempDir.h"
#include "site/pageNames.h"
#include "site/searchData.h"
#include "support/format.h"
#include "support/textutil.h"

namespace fs = std::filesystem;
using Json = HeadlessBrowser::Json;

namespace {

const char* kReady = "document.body && document.body.dataset.ready === 'yes'";

std::string fileHref(const std::string& image, const std::string& nameBytes, int platter = 1) {
    return "img/" + imageFolderName(image) + "/" + std::to_string(platter) + "/" + catalogPageName(nameBytes) + ".html";
}

// The links of one kind of result ("names", "words", "regex") on the search page for `query`.
std::vector<std::string> results(HeadlessBrowser& browser, const fs::path& site, const std::string& query,
                                 const std::string& kind) {
    browser.open(HeadlessBrowser::fileUrl(site / "search.html", "?q=" + formEncode(query)));
    const Json hrefs = browser.evaluate(
        "Array.from(document.querySelectorAll('section[data-kind=\"" + kind + "\"] li > a'), a => a.getAttribute('href'))",
        kReady);
    std::vector<std::string> found = hrefs.get<std::vector<std::string>>();
    std::sort(found.begin(), found.end());
    return found;
}

TEST(SiteInBrowser, SearchFindsNamesWordsAndExpressionsAndLinksToTheLine) {
    TempDir dir;
    const fs::path site = dir / "site";
    buildSite(site, sampleCollection());
    HeadlessBrowser browser;

    const std::string games = "games/disk1.zarn";
    const std::string upper = "Games/Disk1.ZARN";
    const struct {
        std::string query;
        std::string kind;
        std::vector<std::string> hrefs;
    } cases[] = {
        {"BOWL*", "names", {fileHref(upper, "BOWLING"), fileHref(games, "BOWLING")}},
        {"bowl*", "names", {fileHref(games, "bowling")}},
        {"*G", "names", {fileHref(upper, "BOWLING"), fileHref(games, "BOWLING")}},
        {"A?B#C%D", "names", {fileHref(games, "A?B#C%D")}},
        {"PAY/ROLL", "names", {fileHref("hard/disk.zarn", "PAY/ROLL", 1), fileHref("hard/disk.zarn", "PAY/ROLL", 2)}},
        {"ZIPPED", "names", {fileHref("archive.zip", "ZIPPED")}},
        {"BOWLIN", "names", {}},
        {"payroll tax", "words", {fileHref(games, "BOWLING") + "#L100"}},
        {"payroll", "words", {fileHref(games, "BOWLING") + "#L100", fileHref(games, "bowling") + "#L2"}},
        {"bowling scores", "words", {fileHref(upper, "BOWLING") + "#L10", fileHref(games, "BOWLING") + "#L10"}},
        {"/GOSUB +'1[0-9]/", "regex", {fileHref(games, "BOWLING") + "#L50"}},
        {"/tax/i", "regex",
         {fileHref(games, "BOWLING") + "#L100", fileHref("hard/disk.zarn", "PAY/ROLL", 1) + "#L1",
          fileHref("hard/disk.zarn", "PAY/ROLL", 2) + "#L1"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected = c.hrefs;
        std::sort(expected.begin(), expected.end());
        const std::vector<std::string> found = results(browser, site, c.query, c.kind);
        EXPECT_EQ(found, expected) << c.query;
        for (const std::string& href : found) EXPECT_EQ(linkProblem(site / "search.html", href), "") << href;
    }

    // A name search reads names and files, never the text.
    browser.open(HeadlessBrowser::fileUrl(site / "search.html", "?q=BOWL*"));
    const Json loaded = browser.evaluate("ZS.loaded.slice().sort()", kReady);
    EXPECT_EQ(loaded, Json::parse(R"(["f-0", "meta", "n-42", "np-0", "w-0"])"));

    // The search script splits words and hashes them as the site does.
    const std::string lines[] = {"10 PRINT \"Payroll tax\"", "gr\u00F6\u00DFe \u00E9t\u00E9 A$=B1"};
    for (const std::string& line : lines) {
        EXPECT_EQ(browser.evaluate("ZS.words(" + Json(line).dump() + ", true)"), Json(searchWords(line, true))) << line;
        EXPECT_EQ(browser.evaluate("ZS.hash(" + Json(line).dump() + ")"), partHash(line)) << line;
    }
}

// The links that an HTML catalog listing writes lead to the file's page.
TEST(SiteInBrowser, TheCatalogLinksPageGoesToTheFilePage) {
    TempDir dir;
    const fs::path site = dir / "site";
    buildSite(site, sampleCollection());
    HeadlessBrowser browser;

    const struct {
        std::string query;
        std::string lands;  // the page's path below the site and its fragment, or the message
    } cases[] = {
        {"diskname=disk1.zarn&filename=BOWLING&prettyprint=1", fileHref("games/disk1.zarn", "BOWLING") + "#listd"},
        {"diskname=Disk1.ZARN&filename=BOWLING&prettyprint=1", fileHref("Games/Disk1.ZARN", "BOWLING") + "#listd"},
        {"diskname=games%2Fdisk1.zarn&filename=A%3FB%23C%25D&prettyprint=1",
         fileHref("games/disk1.zarn", "A?B#C%D") + "#listd"},
        {"diskname=archive.zip&filename=ZIPPED", fileHref("archive.zip", "ZIPPED")},
        {"diskname=disk.zarn&filename=PAY%2FROLL&prettyprint=1", "Several files answer this link:"},
        {"diskname=nothing.zarn&filename=X", "No image named nothing.zarn is in this collection."},
        {"diskname=archive.zip&filename=GONE", "The image archive.zip holds no file named GONE."},
    };
    const std::string siteUrl = HeadlessBrowser::fileUrl(site) + "/";
    for (const auto& c : cases) {
        browser.open(HeadlessBrowser::fileUrl(site / "vmedia.html", "?" + c.query));
        const Json where = browser.evaluate(
            "location.pathname.endsWith('/vmedia.html') ? document.getElementById('status').textContent : "
            "location.href.slice(" + std::to_string(siteUrl.size()) + ")",
            "!location.pathname.endsWith('/vmedia.html') || (" + std::string(kReady) + ")");
        EXPECT_EQ(where, c.lands) << c.query;
    }
}

TEST(SiteInBrowser, ListingLinesHaveAnchorsAndReferencesLinkToThem) {
    TempDir dir;
    const fs::path site = dir / "site";
    buildSite(site, sampleCollection());
    HeadlessBrowser browser;

    browser.open(HeadlessBrowser::fileUrl(site / fileHref("games/disk1.zarn", "BOWLING")));
    // Each reference: its text, where it leads, and whether that line is there.
    const Json references = browser.evaluate(
        "Array.from(document.querySelectorAll('#listing pre a'), a => [a.closest('[id]').id, a.textContent, "
        "a.getAttribute('href'), document.getElementById(a.getAttribute('href').slice(1)) !== null])");
    EXPECT_EQ(references, Json::parse(R"([["L20", "100", "#L100", true], ["L30", "10", "#L10", true],
        ["L40", "10", "#L10", true], ["L40", "20", "#L20", true], ["L40", "30", "#L30", true]])"));
    EXPECT_EQ(browser.evaluate("document.querySelector('#listing .dangling').textContent"), "999");
    EXPECT_EQ(browser.evaluate("Array.from(document.querySelectorAll('#listd pre a'), a => a.getAttribute('href'))"),
              Json::parse(R"(["#P100", "#P10", "#P10", "#P20", "#P30"])"));
    EXPECT_EQ(browser.evaluate("document.getElementById('L100').textContent"), "100 PRINT \"PAYROLL TAX\":RETURN");
    EXPECT_EQ(browser.evaluate("document.querySelector('#relatives a').getAttribute('href')"),
              "../../../" + fileHref("Games/Disk1.ZARN", "BOWLING"));

    // A control character in a name stands in one column, and says which byte it is.
    browser.open(HeadlessBrowser::fileUrl(site / "img" / imageFolderName("games/disk1.zarn") / "1.html"));
    const Json names = browser.evaluate(
        "Array.from(document.querySelectorAll('#catalog .file'), f => [f.querySelector('a').textContent.trimEnd(), "
        "f.className, f.textContent.length])");
    const Json expected = Json::parse(R"([["BOWLING", "file", 41], ["A?B#C%D", "file bad", 41],
        ["bowling", "file scratched", 41], ["CON", "file", 41], ["\u2401X", "file", 41], ["", "file", 41]])");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(browser.evaluate("document.querySelector('#catalog .cc').title"), "byte \\01");

    // Without JavaScript the pages read the same; only search says it needs it.
    browser.setScriptsEnabled(false);
    browser.open(HeadlessBrowser::fileUrl(site / "search.html", "?q=BOWL*"));
    EXPECT_EQ(browser.evaluate("document.querySelector('noscript p') !== null && "
                               "document.body.innerText.includes('Search needs JavaScript.')"),
              true);
    browser.open(HeadlessBrowser::fileUrl(site / "index.html"));
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('table.images tbody tr').length"), 6);
}

TEST(SiteInBrowser, TheIndexSortsFromTheKeyboardAndFitsAPhone) {
    TempDir dir;
    const fs::path site = dir / "site";
    buildSite(site, sampleCollection());
    HeadlessBrowser browser;

    browser.setViewport(1280, 800);
    browser.open(HeadlessBrowser::fileUrl(site / "index.html"));
    const std::string column = "Array.from(document.querySelectorAll('table.images tbody tr'), r => r.cells[4].textContent)";
    // The first key press reaches the link that skips to the content.
    browser.press("Tab");
    EXPECT_EQ(browser.evaluate("document.activeElement.className"), "skip");
    browser.evaluate("document.querySelectorAll('table.images th button')[4].focus()");
    browser.press("Enter");
    EXPECT_EQ(browser.evaluate(column), Json::parse(R"(["0", "0", "1", "1", "2", "6"])"));
    browser.press("Enter");
    EXPECT_EQ(browser.evaluate(column), Json::parse(R"(["6", "2", "1", "1", "0", "0"])"));
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('table.images th')[4].getAttribute('aria-sort')"), "descending");

    browser.screenshot(fs::path(ZARN_BINARY_DIR) / "site-index.png");
    browser.setViewport(1280, 900);
    browser.open(HeadlessBrowser::fileUrl(site / fileHref("games/disk1.zarn", "BOWLING")));
    browser.screenshot(fs::path(ZARN_BINARY_DIR) / "site-file.png");

    // On a phone nothing is wider than the screen; a listing scrolls in its own box.
    browser.setViewport(390, 844);
    for (const fs::path& page : {site / "index.html", site / fileHref("games/disk1.zarn", "BOWLING")}) {
        browser.open(HeadlessBrowser::fileUrl(page));
        EXPECT_EQ(browser.evaluate("document.documentElement.scrollWidth <= window.innerWidth"), true) << page;
    }
    browser.screenshot(fs::path(ZARN_BINARY_DIR) / "site-phone.png");
    for (const char* png : {"site-index.png", "site-file.png", "site-phone.png"}) {
        EXPECT_EQ(readFileText(fs::path(ZARN_BINARY_DIR) / png).substr(0, 8), "\x89PNG\r\n\x1A\n") << png;
    }
}

// The name patterns of search select what the catalog listing selects.
TEST(SiteInBrowser, NamePatternsSelectWhatTheCatalogListingSelects) {
    const std::vector<std::string> names = {"BOWLING", "BOWL", "A.B", "AXB", "A", "AB", "ABC", "A B",
                                            "bowling", "*STAR", "QQ", "Q?", "\xC4P"};
    ImageBuilder image(1, 100);
    CatalogBuilder catalog(image);
    catalog.header(IndexStyle::Old, 2, 60, 99);
    std::vector<SiteFile> files;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int start = 10 + 3 * static_cast<int>(i);
        catalog.add(names[i], FileType::Program, start, start + 1, 2);
        files.push_back(sampleProgram(names[i], {"10 END"}));
    }
    LoadedImage loaded(image);
    TempDir dir;
    buildSite(dir / "site", {{sampleImage("names.zarn", files), "k"}});
    HeadlessBrowser browser;

    for (const std::string pattern : {"A?", "A*", "*", "A.B", "BOWL*", "*G", "?", "??", "A B", "a*", "*L*", "B?W*",
                                      "ABCDEFGHI", "A*B", "*STAR", "Q?", "?P", "\u00C4*"}) {
        NoMessages quiet;
        std::vector<std::string> expected;
        for (const ZarnFilename& name : loaded.catalog().expandWildcards({pattern}, quiet)) {
            std::string bytes(name.get().begin(), name.get().end());
            bytes.erase(bytes.find_last_not_of(' ') + 1);
            expected.push_back(fileHref("names.zarn", bytes));
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(results(browser, dir / "site", pattern, "names"), expected) << pattern;
    }
}

// A thousand images: search still answers with the right files, reading a
// small part of the search data.
// A thousand images; under the sanitizers, which slow the building of the
// site thirtyfold, four hundred.
#ifdef __SANITIZE_ADDRESS__
constexpr int kManyImages = 400;
#else
constexpr int kManyImages = 1000;
#endif

TEST(SiteInBrowser, AThousandImagesAnswerSearchesLoadingLittle) {
    KeyedImages images;
    for (int i = 0; i < kManyImages; ++i) {
        const std::string number = sfmt("%04d", i);
        images.push_back({sampleImage("c/disk" + number + ".zarn",
                                      {sampleProgram("MENU", {"10 PRINT \"MENU\"", "20 GOTO 10"}),
                                       sampleProgram("U" + number, {"10 REM TAG" + number, "20 PRINT \"HELLO\""})}),
                          "k"});
    }
    TempDir dir;
    const fs::path site = dir / "site";
    buildSite(site, images);
    HeadlessBrowser browser;

    const std::string probe = sfmt("%04d", kManyImages - 223);  // 0777 of a thousand
    const std::string last = sfmt("%04d", kManyImages - 1);
    const std::string disk777 = "c/disk" + probe + ".zarn";
    std::uintmax_t whole = 0;
    for (const auto& entry : fs::directory_iterator(site / "search")) whole += entry.file_size();
    // What a search for one name or word loads is a small part of the whole.
    const auto expectLittleRead = [&](const std::string& query) {
        std::uintmax_t read = 0;
        for (const Json& part : browser.evaluate("ZS.loaded")) {
            read += fs::file_size(site / "search" / (part.get<std::string>() + ".js"));
        }
        EXPECT_LT(read * 4, whole) << query << " read " << read << " of " << whole;
    };
    EXPECT_EQ(results(browser, site, "U" + probe, "names"), std::vector<std::string>{fileHref(disk777, "U" + probe)});
    expectLittleRead("U" + probe);
    EXPECT_EQ(results(browser, site, "tag" + probe, "words"),
              std::vector<std::string>{fileHref(disk777, "U" + probe) + "#L10"});
    expectLittleRead("tag" + probe);
    EXPECT_EQ(results(browser, site, "/TAG" + last + "$/", "regex"),
              std::vector<std::string>{fileHref("c/disk" + last + ".zarn", "U" + last) + "#L10"});
    // Words in every file, whose lists of files come in pages.
    EXPECT_EQ(results(browser, site, "print tag" + probe, "words"),
              std::vector<std::string>{fileHref(disk777, "U" + probe) + "#L10"});
    // A word in every file: the first hundred, a count of all, and a hundred more on request.
    EXPECT_EQ(results(browser, site, "print", "words").size(), 100u);
    EXPECT_EQ(browser.evaluate("document.querySelector('section[data-kind=\"words\"] .where').textContent"),
              sfmt("%d files", 2 * kManyImages));
    browser.evaluate("document.querySelector('section[data-kind=\"words\"] button').click()");
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('section[data-kind=\"words\"] li').length",
                               "document.querySelectorAll('section[data-kind=\"words\"] li').length > 100"),
              200);
}

}  // namespace
