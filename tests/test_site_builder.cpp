// Building a site in a folder and bringing it up to date: every link of every
// page leads somewhere, a rebuild writes only what changed, and what is gone
// from the collection is gone from the site.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "fixture/LinkChecker.h"
#include "fixture/SiteSamples.h"
#include "fixture/TempDir.h"
#include "site/SiteBuilder.h"
#include "site/pageNames.h"

namespace fs = std::filesystem;

namespace {

// Every file of the folder with its content.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[entry.path().lexically_relative(folder).generic_string()] = readFileText(entry.path());
    }
    return files;
}

// The paths of the files that the two folders don't hold alike.
std::vector<std::string> differences(const fs::path& one, const fs::path& other) {
    const auto a = snapshot(one);
    const auto b = snapshot(other);
    std::vector<std::string> differing;
    for (const auto& [path, content] : a) {
        const auto found = b.find(path);
        if (found == b.end() || found->second != content) differing.push_back(path);
    }
    for (const auto& [path, content] : b) {
        if (!a.contains(path)) differing.push_back(path);
    }
    return differing;
}

TEST(SiteBuilder, EveryLinkOfEveryPageLeadsToAFileAndAnchor) {
    TempDir dir;
    const SiteReport report = buildSite(dir / "site", sampleCollection());
    EXPECT_EQ(report.imagesLaidOut, 6u);

    const LinkReport links = checkLinks(dir / "site");
    EXPECT_EQ(links.broken, std::vector<std::string>{});
    // index, search, vmedia; 6 image pages; 6 platter pages; 6 + 1 + 1 + 2 file pages.
    EXPECT_EQ(links.pages, 3u + 6u + 6u + 10u);
    EXPECT_GT(links.links, 200u);

    // Each file's page, its small downloads inside it.
    const fs::path games = dir / "site/img" / imageFolderName("games/disk1.zarn") / "1";
    for (const char* page : {"BOWLING.html", "A_3FB_23C_25D.html", "-b-o-w-l-i-n-g.html", "CON_.html", "_01X.html",
                             "_.html"}) {
        EXPECT_TRUE(fs::is_regular_file(games / page)) << page;
    }
    EXPECT_EQ(downloadedBytes(games / "BOWLING.html", "BOWLING.bas").value_or("(none)").substr(0, 22),
              "10 REM BOWLING SCORES\n");
    EXPECT_EQ(downloadedBytes(games / "BOWLING.html", "BOWLING.raw"), std::string(512, 'A'));
    EXPECT_FALSE(fs::exists(games / "BOWLING.bas"));
    EXPECT_NE(imageFolderName("games/disk1.zarn"), imageFolderName("Games/Disk1.ZARN"));
}

TEST(SiteBuilder, ARebuildWithNothingChangedWritesNothing) {
    TempDir dir;
    buildSite(dir / "site", sampleCollection());
    const auto before = snapshot(dir / "site");
    const SiteReport again = buildSite(dir / "site", sampleCollection());
    EXPECT_EQ(again.imagesKept, 6u);
    EXPECT_EQ(again.imagesLaidOut, 0u);
    EXPECT_EQ(again.filesWritten, 0u);
    EXPECT_EQ(again.filesRemoved, 0u);
    EXPECT_EQ(snapshot(dir / "site"), before);
}

// Only the changed image's pages and the collection's pages and search data
// that show it are written again; a file the image lost loses its page.
TEST(SiteBuilder, ARebuildAfterOneImageChangedRewritesOnlyWhatShowsIt) {
    TempDir dir;
    auto images = sampleCollection();
    buildSite(dir / "site", images);
    const auto before = snapshot(dir / "site");

    SiteImage& changed = images[4].first;  // archive.zip
    changed.platters.front().files.front().listing = TextLines{"10 PRINT \"NEW\""};
    changed.platters.front().files.push_back(sampleProgram("ADDED", {"10 END"}));
    images[0].first.platters.front().files.pop_back();  // games/disk1.zarn loses its blank-named file
    images[0].second = "k1-changed";
    images[4].second = "k5-changed";
    const SiteReport report = buildSite(dir / "site", images);
    EXPECT_EQ(report.imagesLaidOut, 2u);
    EXPECT_EQ(report.imagesKept, 4u);

    const auto after = snapshot(dir / "site");
    const std::string archive = "img/" + imageFolderName("archive.zip") + "/";
    const std::string games = "img/" + imageFolderName("games/disk1.zarn") + "/";
    for (const auto& [path, content] : after) {
        const auto old = before.find(path);
        if (old != before.end() && old->second == content) continue;
        const bool expected = path.starts_with(archive) || path.starts_with(games) || path.starts_with("search/") ||
                              path.starts_with(".zarnshelf/") || path == "index.html";
        EXPECT_TRUE(expected) << path << " was written";
    }
    EXPECT_TRUE(after.contains(archive + "1/ADDED.html"));
    EXPECT_FALSE(after.contains(games + "1/_.html"));
    EXPECT_TRUE(before.contains(games + "1/_.html"));
    EXPECT_EQ(checkLinks(dir / "site").broken, std::vector<std::string>{});
}

TEST(SiteBuilder, ImagesThatDisappearedLoseTheirPagesAndUserFilesStay) {
    TempDir dir;
    auto images = sampleCollection();
    buildSite(dir / "site", images);
    std::ofstream(dir / "site/README.txt") << "the museum's own note\n";

    images.erase(images.begin(), images.begin() + 2);  // both games images
    const SiteReport report = buildSite(dir / "site", images);
    EXPECT_GT(report.filesRemoved, 10u);
    for (const char* path : {"games/disk1.zarn", "Games/Disk1.ZARN"}) {
        EXPECT_FALSE(fs::exists(dir / "site/img" / imageFolderName(path))) << path;
        EXPECT_FALSE(fs::exists(dir / "site/.zarnshelf/images" / (imageFolderName(path) + ".json"))) << path;
    }
    EXPECT_EQ(readFileText(dir / "site/README.txt"), "the museum's own note\n");
    const LinkReport links = checkLinks(dir / "site");
    EXPECT_EQ(links.broken, std::vector<std::string>{});
    // The search data no longer names them.
    for (const auto& [path, content] : snapshot(dir / "site/search")) {
        EXPECT_EQ(content.find("BOWLING"), std::string::npos) << path;
    }
}

TEST(SiteBuilder, RefusesAFolderThatHoldsFilesNoBuildMade) {
    TempDir dir;
    fs::create_directories(dir / "site");
    std::ofstream(dir / "site/thesis.tex") << "years of work\n";
    EXPECT_THROW(SiteBuilder(dir / "site", kSampleOptions), SiteRefused);
    EXPECT_EQ(readFileText(dir / "site/thesis.tex"), "years of work\n");
    std::ofstream(dir / "plain") << "x";
    EXPECT_THROW(SiteBuilder(dir / "plain", kSampleOptions), SiteRefused);
}

// Another title or another version of the program changes every page: all
// are laid out again.
TEST(SiteBuilder, OtherOptionsLayEveryImageOutAgain) {
    const SiteOptions others[] = {{"Another title", kSampleOptions.generator}, {kSampleOptions.title, "zarnshelf 9.9"}};
    for (const SiteOptions& options : others) {
        TempDir dir;
        buildSite(dir / "site", sampleCollection());
        const SiteReport report = buildSite(dir / "site", sampleCollection(), options);
        EXPECT_EQ(report.imagesLaidOut, 6u) << options.title << options.generator;
        const std::string index = readFileText(dir / "site/index.html");
        EXPECT_NE(index.find(options.title), std::string::npos);
        EXPECT_NE(index.find(options.generator), std::string::npos);
    }
}

// A build that died while it wrote an image's pages, leaving one torn: the
// next build, of the same collection as before, gives the site that a build
// from nothing gives. Into a new folder, it is not refused either.
TEST(SiteBuilder, ABuildCutShortIsMadeWholeByTheNext) {
    for (const bool builtBefore : {true, false}) {
        TempDir dir;
        const KeyedImages images = sampleCollection();
        if (builtBefore) buildSite(dir / "site", images);
        {
            KeyedImages changed = images;
            changed[4].first.platters.front().files.front().listing = TextLines{"10 PRINT \"NEW\""};
            SiteBuilder cut(dir / "site", kSampleOptions);
            const RenderedImage pages = renderImage(changed[4].first, kSampleOptions);
            cut.writePages(pages);
            const fs::path torn = dir / "site/img" / pages.summary.folder / pages.pages.back().path;
            fs::resize_file(torn, fs::file_size(torn) / 2);
        }
        buildSite(dir / "site", images);
        buildSite(dir / "fresh", images);
        EXPECT_EQ(differences(dir / "site", dir / "fresh"), std::vector<std::string>{}) << builtBefore;
    }
}

// A long dump goes onto pages of its own, each far below the size limit.
TEST(SiteBuilder, ALongDumpIsSplitIntoLinkedParts) {
    TempDir dir;
    buildSite(dir / "site", {{sampleImage("big.zarn", {sampleProgram("BIG", {"10 END"}, 1300)}), "k"}});
    const fs::path folder = dir / "site/img" / imageFolderName("big.zarn") / "1";
    for (const char* page : {"BIG.html", "BIG.dump-2.html", "BIG.dump-3.html"}) {
        ASSERT_TRUE(fs::exists(folder / page)) << page;
        EXPECT_LT(fs::file_size(folder / page), 1'500'000u) << page;
    }
    EXPECT_FALSE(fs::exists(folder / "BIG.dump-4.html"));
    // Its raw download is too large to go inside the page: a file beside it.
    EXPECT_TRUE(fs::is_regular_file(folder / "BIG.raw"));
    EXPECT_EQ(downloadedBytes(folder / "BIG.html", "BIG.raw"), std::string(256 * 1301, 'A'));
    EXPECT_EQ(checkLinks(dir / "site").broken, std::vector<std::string>{});
}

}  // namespace
