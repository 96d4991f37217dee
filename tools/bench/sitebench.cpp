// What a first search loads from the search data of a large site: lays out
// the collection pages and search data of a made-up collection (10,000 images
// by default, of 5 to 30 files each, programs, data and EDIT text written from
// a vocabulary, names drawn so that copies are common), opens searches in a
// headless browser and reports the bytes each loaded, beside the size of the
// whole search data and of its largest file.
//
//   sitebench FOLDER [IMAGES]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fixture/HeadlessBrowser.h"
#include "site/searchData.h"
#include "site/sitePages.h"
#include "site/siteAssets.h"
#include "support/format.h"
#include "support/textutil.h"

namespace fs = std::filesystem;

namespace {

// The fixed seed makes every run lay out the same collection, so byte counts can be compared
// between runs.
std::mt19937 rng(2200);

// Returns a value from 0 to n-1, so n must be at least 1.
int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

std::string randomWord(int shortest, int longest) {
    std::string word;
    // The length runs from shortest to longest inclusive: for (3, 9) it is 3 + below(7), so 3 to 9
    // letters.
    const int length = shortest + below(longest - shortest + 1);
    for (int i = 0; i < length; ++i) word += static_cast<char>('A' + below(26));
    return word;
}

// An index into a pool, the first entries far more often than the last.
int skewed(int size) {
    // Cubing u crowds draws toward index 0: u = 0.5 gives 0.125, so half of all draws land in the
    // first eighth of the pool.
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return std::min(size - 1, static_cast<int>(size * u * u * u));
}

// Words feed statements and data lines, names feed file names; because names are drawn with
// skewed, the same name recurs across many images.
struct Pools {
    std::vector<std::string> words;
    std::vector<std::string> names;
};

std::string statement(const Pools& pools, int lineNumber) {
    const auto word = [&] { return pools.words[static_cast<std::size_t>(skewed(static_cast<int>(pools.words.size())))]; };
    // Eight equally likely statement forms, with the default taking the eighth.
    switch (below(8)) {
        case 0: return "PRINT \"" + word() + " " + word() + "\"";
        // The GOSUB target is a multiple of 10 up to about the current line: at lineNumber 50,
        // below(6) gives targets 10 to 60.
        case 1: return sfmt("GOSUB %d", 10 * (1 + below(lineNumber / 10 + 1)));
        // The IF target ranges over 10 to 500 whatever the file's length.
        case 2: return sfmt("IF X%d>%d THEN %d", below(10), below(100), 10 * (1 + below(50)));
        case 3: return "REM " + word() + " " + word() + " " + word();
        case 4: return sfmt("A%d=A%d+%d", below(10), below(10), below(1000));
        case 5: return sfmt("DATA %d,%d,%d", below(1000), below(1000), below(1000));
        case 6: return "INPUT \"" + word() + "\",X" + std::to_string(below(10));
        default: return sfmt("FOR I=1 TO %d:NEXT I", below(100));
    }
}

FileSummary madeUpFile(const Pools& pools, const std::string& folder, int platter) {
    FileSummary file;
    file.platter = platter;
    file.nameBytes = pools.names[static_cast<std::size_t>(skewed(static_cast<int>(pools.names.size())))];
    file.name = file.nameBytes;
    file.href = "img/" + folder + "/" + std::to_string(platter) + "/" + file.nameBytes + ".html";
    const int kind = below(10);
    // Kinds 0 to 6 are programs (70%), 7 and 8 data (20%), and 9 EDIT text (10%).
    file.format = kind < 7 ? SiteFormat::program : kind < 9 ? SiteFormat::data : SiteFormat::edit;
    // Each file has 10 to 59 lines.
    const int lines = 10 + below(50);
    for (int i = 1; i <= lines; ++i) {
        if (file.format == SiteFormat::program) {
            // Program lines are numbered 10, 20, 30 and so on, and the anchors hold those same
            // numbers.
            file.lines.push_back(std::to_string(10 * i) + " " + statement(pools, 10 * i));
            file.anchors.push_back(10 * i);
        } else {
            // Data lines draw words uniformly from index 0 to 3999, which relies on the word pool
            // holding 4000 entries. EDIT lines reuse statement with the plain line count.
            file.lines.push_back(file.format == SiteFormat::data ? "\"" + pools.words[static_cast<std::size_t>(below(4000))] + "\""
                                                                 : statement(pools, i));
            file.anchors.push_back(i);
        }
    }
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sitebench FOLDER [IMAGES]\n");
        return 1;
    }
    const fs::path site = argv[1];
    // std::stoi throws on a count that is not a number, and nothing here catches it.
    const int imageCount = argc > 2 ? std::stoi(argv[2]) : 10000;

    Pools pools;
    // The pool sizes must match the fixed indexes below(4000) and words[3900] used elsewhere.
    for (int i = 0; i < 4000; ++i) pools.words.push_back(randomWord(3, 9));
    for (int i = 0; i < 6000; ++i) pools.names.push_back(randomWord(3, 8));

    std::vector<ImageSummary> images;
    std::size_t files = 0;
    for (int i = 0; i < imageCount; ++i) {
        ImageSummary image;
        // Each box holds 100 images: i = 12345 gives box123/disk12345.
        image.path = sfmt("shelf/box%03d/disk%05d.zarn", i / 100, i);
        image.folder = sfmt("shelf_box%03d_disk%05d.zarn", i / 100, i);
        image.label = "DISK " + std::to_string(i);
        image.media = "8\" floppy";
        image.platters = 1;
        // Each image holds 5 to 30 files, all on platter 1.
        const int count = 5 + below(26);
        for (int f = 0; f < count; ++f) image.files.push_back(madeUpFile(pools, image.folder, 1));
        files += image.files.size();
        images.push_back(std::move(image));
    }

    const SiteOptions options{"Benchmark collection", "sitebench"};
    // Search data, collection pages and assets all go into one list and are written to the folder
    // together.
    std::vector<SitePage> pages = searchData(images);
    for (SitePage& page : renderCollectionPages(images, options)) pages.push_back(std::move(page));
    for (SitePage& page : siteAssets()) pages.push_back(std::move(page));
    std::uintmax_t searchBytes = 0;
    std::uintmax_t largest = 0;
    std::string largestName;
    for (const SitePage& page : pages) {
        fs::create_directories((site / page.path).parent_path());
        std::ofstream(site / page.path, std::ios::binary) << page.content;
        // Only pages under search/ count toward the search data size, while the largest file is
        // chosen from every page.
        if (page.path.starts_with("search/")) searchBytes += page.content.size();
        if (page.content.size() > largest) {
            largest = page.content.size();
            largestName = page.path;
        }
    }
    std::printf("%d images, %zu files; search data %.1f MB in %zu files; largest file %s, %.2f MB\n", imageCount,
                files, searchBytes / 1e6, pages.size(), largestName.c_str(), largest / 1e6);

    HeadlessBrowser browser;
    // Through skewed, names[5] and words[0] are frequent, while words[3900] is rare because only
    // data lines reach that far into the pool.
    const std::string name = pools.names[5];
    const std::string rare = pools.words[3900];
    const std::string common = pools.words[0];
    const std::string queries[] = {name.substr(0, 3) + "*", name, rare, common, common + " " + rare, "print",
                                   "*" + name.substr(1, 2) + "*"};
    for (const std::string& query : queries) {
        browser.open(HeadlessBrowser::fileUrl(site / "search.html", "?q=" + formEncode(query)));
        // Waits up to 120 seconds for the page to mark itself ready, then reads ZS.loaded, the
        // list of search parts it fetched.
        const auto loaded = browser.evaluate("ZS.loaded", "document.body.dataset.ready === 'yes'",
                                             std::chrono::seconds(120));
        std::uintmax_t bytes = 0;
        // Each part name maps to search/<name>.js, and its size is read from disk.
        for (const auto& part : loaded) bytes += fs::file_size(site / "search" / (part.get<std::string>() + ".js"));
        const auto shown = browser.evaluate("document.querySelectorAll('#results li').length");
        std::printf("first search for %-20s loads %4zu parts, %7.1f KB (target <= about 1 MB); %d results shown\n",
                    ("\"" + query + "\"").c_str(), loaded.size(), bytes / 1e3, shown.get<int>());
    }
    return 0;
}
