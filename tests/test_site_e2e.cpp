// End-to-end: `zarnshelf site` run as a child process on a small collection
// composed inline, and the site it makes opened in a headless browser. What
// the pages show is held against what zarnutil and zarnfs show of the same
// images; the links that `zarnutil -html` writes reach the file pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "compose/CatalogBuilder.h"
#include "compose/DataFileBuilder.h"
#include "compose/EditFileBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ImageBuilder.h"
#include "fixture/HeadlessBrowser.h"
#include "fixture/LinkChecker.h"
#include "fixture/TempDir.h"
#include "fixture/ZarnProcess.h"
#include "fixture/ZipArchive.h"
#include "site/pageNames.h"
#include "support/format.h"

#ifndef ZARNSHELF_PATH
#error "ZARNSHELF_PATH must name the built zarnshelf"
#endif

namespace fs = std::filesystem;
using Json = HeadlessBrowser::Json;

namespace {

const char* const kBowling =
    "10 REM BOWLING\n20 GOSUB 100\n30 IF X>3 THEN 10\n40 ON X GOTO 10,20\n100 PRINT \"STRIKE < SPARE & <B>\"\n"
    "110 RETURN\n";

// A disk of a program with references, a name that needs escaping, a data
// file and an EDIT file.
ImageBuilder gamesDisk() {
    ImageBuilder image(1, 256);
    image.mediaType(1).label("GAMES\nSECOND LINE");
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 100, 255);
    FileLayout files(cat);
    files.program("BOWLING", kBowling, 2, 1);
    files.program("A/B?#%", "10 PRINT 1\n", 10);
    files.file("PHONES", FileType::Data,
               DataFileBuilder().string("ADA").number("101").endRecord().endOfData().sectors(), 20);
    files.file("NOTES", FileType::Data, EditFileBuilder::type1("NOTES").line("FIRST LINE").sectors(), 40);
    return image;
}

// Two platters, the second without a catalog.
ImageBuilder twoPlatters() {
    ImageBuilder image(2, 128);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 2, 60, 127);
    FileLayout(cat).program("PAYROLL", "10 REM TAX\n20 END\n", 10);
    image.bytes(1, 0, 0, {0x05});
    return image;
}

struct SiteCollection {
    TempDir dir;
    SiteCollection() {
        fs::create_directories(dir / "disks");
        gamesDisk().writeTo(dir / "disks/games.zarn");
        twoPlatters().writeTo(dir / "disks/two.zarn");
        ImageBuilder bigIndex(1, 64);
        CatalogBuilder(bigIndex).header(IndexStyle::New, 80, 10, 63);
        bigIndex.writeTo(dir / "bigindex.zarn");
        writeZip(dir / "archive.zip", {{"inner.zarn", gamesDisk().image()}});
        std::ofstream(dir / "broken.zarn", std::ios::binary) << std::string("WANG\0short", 10);
    }
    RunResult shelf(const std::vector<std::string>& args) const {
        return ZarnProcess(ZARNSHELF_PATH, args, {dir.path()}).finish();
    }
    std::string zarnutil(const std::vector<std::string>& args) const {
        return runZarnutil(args, {}, {dir.path(), {}}).out;
    }
    fs::path page(const std::string& image, const std::string& below) const {
        return dir / "site/img" / imageFolderName(image) / below;
    }
};

// The text of the element `selector` on the page, as the browser renders it.
std::string textOf(HeadlessBrowser& browser, const fs::path& page, const std::string& selector) {
    browser.open(HeadlessBrowser::fileUrl(page));
    const Json text = browser.evaluate("document.querySelector(" + Json(selector).dump() + ").textContent");
    return text.is_string() ? text.get<std::string>() : "(no " + selector + ")";
}

TEST(SiteE2E, PagesShowWhatZarnutilAndZarnfsShow) {
    const SiteCollection shelf;
    const RunResult run = shelf.shelf({"site", "disks", "bigindex.zarn", "archive.zip", "broken.zarn", "-o", "site", "-q", "--title", "Games & more"});
    // An image can't be read and one has a damaged catalog: problems, and the site all the same.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(run.out.starts_with("site/index.html: 5 images, 5 laid out and 0 unchanged; ")) << run.out;
    const LinkReport links = checkLinks(shelf.dir / "site");
    EXPECT_EQ(links.broken, std::vector<std::string>{});

    HeadlessBrowser browser;
    const std::string games = "disks/games.zarn";
    EXPECT_EQ(textOf(browser, shelf.page(games, "index.html"), "pre.meta"), shelf.zarnutil({games, "meta"}));
    EXPECT_EQ(textOf(browser, shelf.page(games, "1.html"), "#catalog pre"), shelf.zarnutil({games, "cat"}));
    const fs::path bowling = shelf.page(games, "1/BOWLING.html");
    EXPECT_EQ(textOf(browser, bowling, "#listing pre"), shelf.zarnutil({games, "list", "BOWLING"}));
    EXPECT_EQ(textOf(browser, bowling, "#listd pre"), shelf.zarnutil({games, "listd", "BOWLING"}));
    EXPECT_EQ(textOf(browser, bowling, "#dump pre"), shelf.zarnutil({games, "dump", "BOWLING"}));
    for (const char* name : {"PHONES", "NOTES"}) {
        EXPECT_EQ(textOf(browser, shelf.page(games, std::string("1/") + name + ".html"), "#listing pre"),
                  shelf.zarnutil({games, "list", name}))
            << name;
    }
    // The downloads are what zarnfs get writes; the browser saves them from a page opened from the file system.
    const std::string bas = runZarnfs({"get", games, "BOWLING", "-"}, shelf.dir.path()).out;
    browser.open(HeadlessBrowser::fileUrl(bowling));
    fs::create_directories(shelf.dir / "saved");
    const fs::path saved = browser.download("a[download=\"BOWLING.bas\"]", shelf.dir / "saved");
    EXPECT_EQ(saved.filename(), "BOWLING.bas");
    EXPECT_EQ(readFileText(saved), bas);
    EXPECT_EQ(downloadedBytes(bowling, "BOWLING.bas"), bas);
    EXPECT_EQ(downloadedBytes(shelf.page(games, "1/PHONES.html"), "PHONES.csv"),
              runZarnfs({"get", games, "PHONES", "-"}, shelf.dir.path()).out);
    EXPECT_EQ(downloadedBytes(shelf.page(games, "1/A_2FB_3F_23_25.html"), "A%2FB?#%25.bas"),
              runZarnfs({"get", games, "A/B?#%", "-"}, shelf.dir.path()).out);
    const std::optional<std::string> raw = downloadedBytes(shelf.page(games, "1/BOWLING.html"), "BOWLING.raw");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->size() % 256, 16u);
    EXPECT_EQ(downloadedBytes(shelf.page("archive.zip", "1/BOWLING.html"), "BOWLING.raw"), raw);

    // The archive holds a copy of the same disk: each file links to its copy.
    browser.open(HeadlessBrowser::fileUrl(bowling));
    EXPECT_EQ(browser.evaluate("Array.from(document.querySelectorAll('#relatives li'), li => "
                               "[li.querySelector('a').getAttribute('href'), li.textContent])"),
              Json::array({Json::array({"../../../img/" + imageFolderName("archive.zip") + "/1/BOWLING.html",
                                        "archive.zip / 1 / BOWLING \u2014 the same text"})}));

    // The unreadable image says why; the damaged catalog says what is wrong with it.
    const std::string record = shelf.shelf({"catalog", "broken.zarn", "--level", "image"}).out;
    const std::string error = textOf(browser, shelf.page("broken.zarn", "index.html"), "pre.messages");
    EXPECT_NE(record.find("\"error\":\"" + error.substr(0, error.size() - 1) + "\""), std::string::npos) << error;
    EXPECT_NE(textOf(browser, shelf.page("bigindex.zarn", "1.html"), "#catalog pre").find("index"), std::string::npos);
    EXPECT_EQ(textOf(browser, shelf.page("disks/two.zarn", "2.html"), "#catalog pre"),
              "This disk doesn't appear to have a catalog\n");

    // Each link of zarnutil's HTML catalog reaches the file's page, at its pretty listing.
    const std::string html = shelf.zarnutil({"-html", games, "cat"});
    const std::regex link("<a href=\"(vmedia\\.html\\?[^\"]*)\">");
    std::vector<std::string> landed;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it) {
        std::string query = (*it)[1];
        query = std::regex_replace(query, std::regex("&amp;"), "&");
        browser.open(HeadlessBrowser::fileUrl(shelf.dir / "site" / "vmedia.html", query.substr(11)));
        landed.push_back(browser.evaluate("location.pathname.replace(/^.*\\//, '') + location.hash",
                                          "!location.pathname.endsWith('/vmedia.html')"));
    }
    EXPECT_EQ(landed, (std::vector<std::string>{"A_2FB_3F_23_25.html#listd", "BOWLING.html#listd", "NOTES.html",
                                                "PHONES.html"}));
}

// The note on each file's catalog line (a file that fails its check, EDIT
// text) is the one cat writes: on a site made without the cache, and on
// one made from the records the cache keeps.
TEST(SiteE2E, CatalogNotesAreTheOnesCatWrites) {
    const SiteCollection shelf;
    ImageBuilder image(1, 256);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 2, 100, 255);
    FileLayout files(cat);
    files.program("GOOD", "10 PRINT 1\n", 10);
    Sector junk;
    junk.fill(0x41);
    files.file("JUNK", FileType::Program, {junk, junk}, 20);
    files.file("NOTES", FileType::Data, EditFileBuilder::type1("NOTES").line("FIRST LINE").sectors(), 40);
    files.file("PHONES", FileType::Data, DataFileBuilder().string("ADA").endRecord().endOfData().sectors(), 60);
    image.writeTo(shelf.dir / "checked.zarn");
    const std::string catalog = shelf.zarnutil({"checked.zarn", "cat"});
    ASSERT_NE(catalog.find("[non-standard or bad format]"), std::string::npos) << catalog;
    ASSERT_NE(catalog.find("[edit]"), std::string::npos) << catalog;

    HeadlessBrowser browser;
    const std::vector<std::vector<std::string>> builds = {
        {"site", "checked.zarn", "-o", "site", "-q"},
        {"site", "checked.zarn", "-o", "cached", "-q", "--cache", "cache"},
        {"site", "checked.zarn", "-o", "again", "-q", "--cache", "cache"},
    };
    for (const std::vector<std::string>& build : builds) {
        const RunResult run = shelf.shelf(build);
        EXPECT_EQ(run.status, 2) << run.err;  // the file that fails its check is a problem
        const fs::path page = shelf.dir / build[3] / "img" / imageFolderName("checked.zarn") / "1.html";
        EXPECT_EQ(textOf(browser, page, "#catalog pre"), catalog) << build[3];
    }
}

// An archive without the extension and an image named as an archive are
// laid out as what their bytes say, as catalog reads them.
TEST(SiteE2E, ImagesAreKnownByTheirBytesNotTheirNames) {
    const SiteCollection shelf;
    writeZip(shelf.dir / "packed", {{"inner.zarn", gamesDisk().image()}});
    gamesDisk().writeTo(shelf.dir / "plain.zip");
    const RunResult run = shelf.shelf({"site", "packed", "plain.zip", "-o", "site", "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    HeadlessBrowser browser;
    const std::string catalog = shelf.zarnutil({"disks/games.zarn", "cat"});
    for (const char* image : {"packed", "plain.zip"}) {
        EXPECT_EQ(textOf(browser, shelf.page(image, "1.html"), "#catalog pre"), catalog) << image;
    }
}

// A program's page links to its renumbered copy and to its versions, as
// dups groups them.
TEST(SiteE2E, AFilePageLinksToRenumberedCopiesAndVersions) {
    TempDir dir;
    std::string score;
    std::string renumbered;
    for (int n = 1; n <= 9; ++n) {
        score += sfmt("%d LET S%d=%d\n", 10 * n, n, n * n);
        renumbered += sfmt("%d LET S%d=%d\n", 100 * n, n, n * n);
    }
    score += "100 GOTO 10\n";
    renumbered += "1000 GOTO 100\n";
    const auto disk = [&](const std::string& file, const std::string& name, const std::string& source) {
        ImageBuilder image(1, 256);
        CatalogBuilder cat(image);
        cat.header(IndexStyle::Old, 2, 100, 255);
        FileLayout(cat).program(name, source, 10);
        image.writeTo(dir / file);
    };
    disk("one.zarn", "SCORE", score);
    disk("two.zarn", "SCORE2", renumbered);
    disk("three.zarn", "SCOREX", score + "110 PRINT S1\n");
    const RunResult run =
        ZarnProcess(ZARNSHELF_PATH, {"site", "one.zarn", "two.zarn", "three.zarn", "-o", "site", "-q"}, {dir.path()}).finish();
    ASSERT_EQ(run.status, 0) << run.err;

    HeadlessBrowser browser;
    const auto relatives = [&](const std::string& image, const std::string& page) {
        browser.open(HeadlessBrowser::fileUrl(dir / "site/img" / imageFolderName(image) / page));
        return browser.evaluate("Array.from(document.querySelectorAll('#relatives li'), li => li.textContent)");
    };
    EXPECT_EQ(relatives("one.zarn", "1/SCORE.html"),
              Json::array({"two.zarn / 1 / SCORE2 \u2014 the same program renumbered or re-spaced",
                           "three.zarn / 1 / SCOREX \u2014 the largest version, 90% alike"}));
    EXPECT_EQ(relatives("three.zarn", "1/SCOREX.html"),
              Json::array({"one.zarn / 1 / SCORE \u2014 a version, 90% alike",
                           "two.zarn / 1 / SCORE2 \u2014 a version, 90% alike"}));

    // An image laid out again while the collection stays the same (its
    // folder went missing) still links to its versions.
    const fs::path three = dir / "site/img" / imageFolderName("three.zarn");
    const std::string page = readFileText(three / "1/SCOREX.html");
    fs::remove_all(three);
    const RunResult again =
        ZarnProcess(ZARNSHELF_PATH, {"site", "one.zarn", "two.zarn", "three.zarn", "-o", "site", "-q"}, {dir.path()}).finish();
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("1 laid out and 2 unchanged"), std::string::npos) << again.out;
    EXPECT_EQ(readFileText(three / "1/SCOREX.html"), page);
}

TEST(SiteE2E, ARebuildWritesOnlyWhatChanged) {
    const SiteCollection shelf;
    ASSERT_EQ(shelf.shelf({"site", "disks", "-o", "site", "-q", "--cache", "cache"}).status, 0);
    RunResult again = shelf.shelf({"site", "disks", "-o", "site", "-q", "--cache", "cache"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("2 images, 0 laid out and 2 unchanged; 0 files written"), std::string::npos) << again.out;

    // One image changes and one comes: the pages of the third stay as they
    // were, and so does each page of the changed one that shows the same.
    ImageBuilder changed = twoPlatters();
    changed.label("CHANGED");
    changed.writeTo(shelf.dir / "disks/two.zarn");
    ImageBuilder image(1, 64);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 1, 30, 63);
    FileLayout(cat).program("NEWONE", "10 END\n", 5);
    image.writeTo(shelf.dir / "disks/new.zarn");
    const fs::path payroll = shelf.page("disks/two.zarn", "1/PAYROLL.html");
    const fs::path bowling = shelf.page("disks/games.zarn", "1/BOWLING.html");
    const auto payrollWritten = fs::last_write_time(payroll);
    const auto bowlingWritten = fs::last_write_time(bowling);
    again = shelf.shelf({"site", "disks", "-o", "site", "-q", "--cache", "cache"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("3 images, 2 laid out and 1 unchanged"), std::string::npos) << again.out;
    EXPECT_EQ(fs::last_write_time(payroll), payrollWritten);
    EXPECT_EQ(fs::last_write_time(bowling), bowlingWritten);
    EXPECT_NE(readFileText(shelf.page("disks/two.zarn", "index.html")).find("CHANGED"), std::string::npos);
    EXPECT_TRUE(fs::exists(shelf.page("disks/new.zarn", "1/NEWONE.html")));

    // An image that went loses its pages.
    fs::remove(shelf.dir / "disks/games.zarn");
    again = shelf.shelf({"site", "disks", "-o", "site", "-q", "--cache", "cache"});
    EXPECT_NE(again.out.find("2 images, 0 laid out and 2 unchanged"), std::string::npos) << again.out;
    EXPECT_FALSE(fs::exists(shelf.dir / "site/img" / imageFolderName("disks/games.zarn")));
    EXPECT_EQ(checkLinks(shelf.dir / "site").broken, std::vector<std::string>{});
}

TEST(SiteE2E, RefusesWhatItCannotDo) {
    const SiteCollection shelf;
    fs::create_directories(shelf.dir / "mine");
    std::ofstream(shelf.dir / "mine/letter.txt") << "dear museum\n";
    const RunResult refused = shelf.shelf({"site", "disks", "-o", "mine", "-q"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zarnshelf: mine holds files that no site build made; name an empty or a new folder\n");
    EXPECT_EQ(readFileText(shelf.dir / "mine/letter.txt"), "dear museum\n");
    const RunResult noFolder = shelf.shelf({"site", "disks"});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.err.find("-o DIR names the folder of the site"), std::string::npos) << noFolder.err;
}

}  // namespace
