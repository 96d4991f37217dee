// zarnshelf's work on several threads: the ordered pipeline, one cache shared
// by several workers and by two runs at once, a whole walk, and a site whose
// pages are written on the workers. These tests also run under
// ThreadSanitizer (make test-tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <condition_variable>
#include <chrono>
#include <map>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compose/CatalogBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ImageBuilder.h"
#include "fixture/TempDir.h"
#include "shelf/ShelfCache.h"
#include "shelf/orderedWork.h"
#include "shelf/shelfRun.h"
#include "shelf/zarnshelf.h"
#include "support/format.h"

namespace fs = std::filesystem;

TEST(ShelfThreads, ResultsComeInOrderWithABoundedWindow) {
    for (std::size_t workers : {1u, 2u, 5u}) {
        std::atomic<int> inFlight = 0;
        std::atomic<int> mostInFlight = 0;
        std::vector<std::size_t> taken;
        constexpr std::size_t kWindow = 6;
        runInOrder<std::size_t>(
            200, workers, kWindow,
            [&](std::size_t item, std::size_t worker) {
                EXPECT_LT(worker, workers);
                const int now = ++inFlight;
                int most = mostInFlight;
                while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
                }
                // Uneven work, so that later items often finish first.
                volatile std::size_t spin = 0;
                for (std::size_t i = 0; i < (item % 7) * 20000; ++i) spin = spin + i;
                return item * 3;
            },
            [&](std::size_t item, std::size_t& result) {
                --inFlight;
                EXPECT_EQ(result, item * 3);
                taken.push_back(item);
            });
        ASSERT_EQ(taken.size(), 200u);
        for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], i);
        // Started but not yet taken: never more than the window.
        EXPECT_LE(static_cast<std::size_t>(mostInFlight.load()), kWindow) << workers;
    }
}

// The caller takes the items of a batch one by one; the workers hear of the
// taken ones before the batch ends, and start the next items while the
// caller is still busy with it.
TEST(ShelfThreads, WorkersGoOnWhileTheCallerTakesALongBatch) {
    constexpr std::size_t kWindow = 8;
    std::mutex mutex;
    std::condition_variable startedMore;
    std::size_t started = 0;
    bool wentOn = false;
    runInOrder<int>(
        40, 2, kWindow,
        [&](std::size_t, std::size_t) {
            {
                const std::lock_guard lock(mutex);
                ++started;
            }
            startedMore.notify_all();
            return 0;
        },
        [&](std::size_t item, int&) {
            // The first batch holds items 0 to 3 at least. While item 3 is
            // taken, items 0 and 1 are out of the window: the workers may
            // start up to item 9.
            if (item != 3) return;
            std::unique_lock lock(mutex);
            wentOn = startedMore.wait_for(lock, std::chrono::seconds(20), [&] { return started >= 2 + kWindow; });
        });
    EXPECT_TRUE(wentOn);
}

TEST(ShelfThreads, AFailureStopsTheWorkAndReachesTheCaller) {
    std::atomic<int> started = 0;
    std::vector<std::size_t> taken;
    EXPECT_THROW(runInOrder<int>(
                     1000, 3, 8,
                     [&](std::size_t item, std::size_t) {
                         ++started;
                         if (item == 10) throw std::runtime_error("item 10");
                         return 0;
                     },
                     [&](std::size_t item, int&) { taken.push_back(item); }),
                 std::runtime_error);
    EXPECT_EQ(taken.size(), 10u);
    EXPECT_LT(started.load(), 10 + 8 + 3);
}

namespace {

ImageBuilder smallDisk(int seed) {
    ImageBuilder image(1, 64);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::New, 1, 40, 63);
    FileLayout(cat).program(sfmt("P%d", seed), sfmt("10 PRINT %d\n20 END\n", seed), 2);
    return image;
}

}  // namespace

TEST(ShelfThreads, TwoRunsShareOneCache) {
    TempDir dir;
    for (int i = 0; i < 16; ++i) smallDisk(i % 8).writeTo(dir / sfmt("d%02d.zarn", i));
    const auto walk = [&](std::size_t jobs) {
        ShelfSettings settings{.paths = {dir.path().string()}, .jobs = jobs, .cache = dir / "cache", .listings = true};
        std::vector<std::string> seen;
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> renderedElsewhere = 0;
        walkShelf(
            settings,
            [&](const ShelfImage& image) {
                // On a worker: several images at once.
                renderedElsewhere += std::this_thread::get_id() != caller;
                EXPECT_EQ(image.listings.size(), image.record.files.size());
                return image.path + " " + image.record.image.sha256;
            },
            [&](const ShelfImage& image, const std::string& rendered) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                EXPECT_TRUE(rendered.starts_with(image.path));
                seen.push_back(rendered);
            });
        EXPECT_EQ(renderedElsewhere.load(), 16);
        return seen;
    };
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::thread other([&] { second = walk(3); });
    first = walk(2);
    other.join();
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(first, second);
    // Eight distinct images, each stored once whoever stored it.
    ShelfCache cache(dir / "cache");
    for (int i = 0; i < 16; ++i) {
        const auto identity = FileIdentity::ofPath((dir / sfmt("d%02d.zarn", i)).string());
        ASSERT_TRUE(identity);
        const std::optional<std::string> digest = cache.digestOf(*identity);
        ASSERT_TRUE(digest) << i;
        EXPECT_TRUE(cache.record(*digest));
        EXPECT_TRUE(cache.listings(*digest));
    }
    EXPECT_EQ(walk(4), first);
}

// The workers write each image's pages while the calling thread takes the
// images in order and the search data is made beside the rest: the site is
// the same, file for file, whatever the number of workers.
TEST(ShelfThreads, ASiteLaidOutOnSeveralWorkersIsTheSiteOfOne) {
    TempDir dir;
    fs::create_directory(dir / "imgs");
    for (int i = 0; i < 12; ++i) smallDisk(i % 6).writeTo(dir / "imgs" / sfmt("d%02d.zarn", i));
    const auto site = [&](const std::string& jobs) {
        const fs::path folder = dir / ("site" + jobs);
        EXPECT_EQ(zarnshelfMain({"zarnshelf", "site", (dir / "imgs").string(), "-o", folder.string(), "-j", jobs, "-q"}), 0);
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string relative = entry.path().lexically_relative(folder).generic_string();
            if (entry.is_regular_file() && !relative.starts_with(".zarnshelf/")) files[relative] = readFileText(entry.path());
        }
        return files;
    };
    const std::map<std::string, std::string> one = site("1");
    EXPECT_GT(one.size(), 12u * 4);
    EXPECT_EQ(site("3"), one);
}
