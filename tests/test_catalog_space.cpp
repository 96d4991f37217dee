// The space of a catalog area, and compaction as the machine's MOVE does it:
// the state each leaves, in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "analysis/check.h"
#include "compose/CatalogBuilder.h"
#include "compose/SectorRun.h"
#include "compose/basicTokenizer.h"
#include "disk/catalogChanges.h"
#include "disk/catalogSpace.h"
#include "disk/zarnlib.h"
#include "fixture/Handlers.h"
#include "fixture/LoadedImage.h"
#include "fixture/Messages.h"

namespace {

using SectorBytes = std::vector<std::vector<Byte>>;

// One file of a test platter, laid after the one before with `gap` sectors
// between (as a replaced file leaves them).
struct PlannedFile {
    std::string name;
    bool scratched = false;
    int lines = 2;
    int spare = 0;
    int gap = 0;
};

constexpr int kPlatterSectors = 300;

std::string programOf(int lines) {
    std::string source;
    for (int n = 1; n <= lines; ++n) source += std::to_string(10 * n) + " PRINT \"" + std::string(60, 'A' + n % 26) + "\"\n";
    return source;
}

ImageBuilder platterOf(IndexStyle style, int indexSectors, const std::vector<PlannedFile>& files) {
    ImageBuilder image(1, kPlatterSectors);
    CatalogBuilder cat(image);
    cat.header(style, indexSectors, indexSectors - 1, kPlatterSectors - 1);
    int next = indexSectors;
    for (const PlannedFile& file : files) {
        next += file.gap;
        const std::vector<Sector> content = tokenizeProgram(file.name, programOf(file.lines));
        const int end = next + static_cast<int>(content.size()) + file.spare;
        placeSectors(image, 0, next, content);
        cat.add({.state = file.scratched ? IndexRecord::kScratched : IndexRecord::kValid, .start = next, .end = end,
                 .name = file.name});
        cat.controlRecord(end, FileType::Program, static_cast<int>(content.size()) + 1);
        next = end + 1;
    }
    cat.header(style, indexSectors, next - 1, kPlatterSectors - 1);
    return image;
}

// The sectors of a file's extent, control record included, by name.
SectorBytes extentOf(const Catalog& catalog, const std::string& name) {
    const std::optional<ZarnIndex> entry = catalog.getIndexEntryByName(ZarnFilename::fromBytes(name));
    SectorBytes sectors;
    if (!entry) return sectors;
    for (int s = entry->getFileStart(); s <= entry->getFileEnd(); ++s) {
        const SectorView view = catalog.image().getRawSector(0, s);
        sectors.emplace_back(view.begin(), view.end());
    }
    return sectors;
}

void expectCheckIsClean(const ZarnDisk& disk) {
    CollectedMessages findings;
    EXPECT_FALSE(checkPlatter(disk, 0, handlers(), findings));
    EXPECT_TRUE(findings.empty());
}

}  // namespace

// Scratched files at the start, in the middle and at the end, with a gap left
// by a replaced file, in each index style: the valid files come to lie one
// after the other from the first sector after the index, in the order they
// lay, each with its whole extent as it was; lookup finds each; only valid
// entries are left; the current end follows; the check is clean.
TEST(Compaction, ValidFilesSlideDownOverScratchedOnes) {
    const std::vector<std::vector<PlannedFile>> layouts = {
        {{"OLD", true, 3}, {"A", false, 2, 1}, {"B", false, 5}, {"C"}},
        {{"A", false, 2, 2}, {"OLD1", true, 4}, {"B", false, 1, 0, 3}, {"OLD2", true}, {"C", false, 6}},
        {{"A"}, {"B", false, 3, 1}, {"C", false, 2, 0, 2}, {"OLD", true, 5}},
    };
    for (const IndexStyle style : {IndexStyle::Old, IndexStyle::New, IndexStyle::TriByte}) {
        for (std::size_t layout = 0; layout < layouts.size(); ++layout) {
            SCOPED_TRACE(std::to_string(static_cast<int>(style)) + " layout " + std::to_string(layout));
            LoadedImage image(platterOf(style, 2, layouts[layout]));
            Catalog& catalog = image.catalog();
            std::map<std::string, SectorBytes> before;
            for (const PlannedFile& file : layouts[layout]) {
                if (!file.scratched) before[file.name] = extentOf(catalog, file.name);
            }
            const Byte typeByte = image.disk().getRawSector(0, 0)[0];

            const Compaction done = compactCatalog(image.disk(), 0);
            EXPECT_EQ(done.entriesRemoved, layout == 1 ? 2 : 1);
            int next = 2;
            for (const PlannedFile& file : layouts[layout]) {
                if (file.scratched) {
                    EXPECT_FALSE(catalog.getIndexEntryByName(ZarnFilename::fromBytes(file.name))) << file.name;
                    continue;
                }
                const std::optional<ZarnIndex> entry = catalog.getIndexEntryByName(ZarnFilename::fromBytes(file.name));
                ASSERT_TRUE(entry) << file.name;
                EXPECT_EQ(entry->getFileStart(), next) << file.name;
                EXPECT_EQ(extentOf(catalog, file.name), before[file.name]) << file.name;
                next = entry->getFileEnd() + 1;
            }
            EXPECT_EQ(catalog.currentEnd(), next - 1);
            EXPECT_EQ(done.newCurrentEnd, next - 1);
            for (int number : catalog.catalogIndices()) {
                const Byte state = catalog.getIndexEntryByNumber(number)->stateByte();
                EXPECT_TRUE(state == IndexRecord::kValid || state == IndexRecord::kEmpty) << number;
            }
            EXPECT_EQ(image.disk().getRawSector(0, 0)[0], typeByte);
            expectCheckIsClean(image.disk());
            // Done once, there is nothing left to do.
            EXPECT_FALSE(compactCatalog(image.disk(), 0).changedAnything());
        }
    }
}

// A full index of one sector: the scratched entries leave it, their slots
// are free again, and every valid file is still found.
TEST(Compaction, AFullIndexGetsItsScratchedSlotsBack) {
    std::vector<PlannedFile> files;
    for (int i = 0; i < 15; ++i) files.push_back({"F" + std::to_string(i), i % 3 == 0, 1});
    LoadedImage image(platterOf(IndexStyle::Old, 1, files));
    ASSERT_EQ(catalogSpace(image.catalog()).slotsUsed, 15);
    EXPECT_FALSE(image.catalog().freeSlotFor(ZarnFilename::fromBytes("NEW")));
    const Compaction done = compactCatalog(image.disk(), 0);
    EXPECT_EQ(done.entriesRemoved, 5);
    EXPECT_EQ(done.filesMoved, 10);
    EXPECT_EQ(catalogSpace(image.catalog()).slotsUsed, 10);
    EXPECT_TRUE(image.catalog().freeSlotFor(ZarnFilename::fromBytes("NEW")));
    for (const PlannedFile& file : files) {
        EXPECT_EQ(image.catalog().getIndexEntryByName(ZarnFilename::fromBytes(file.name)).has_value(), !file.scratched)
            << file.name;
    }
    expectCheckIsClean(image.disk());
}

// Valid files that share sectors, or whose extent lies outside the platter,
// refuse the whole compaction: the image is not touched.
TEST(Compaction, RefusesACatalogItCannotMoveSafely) {
    const std::pair<IndexRecord, std::string> cases[] = {
        {{.start = 10, .end = 12, .name = "OVER"}, "A and OVER share sectors from 10 on"},
        {{.start = 1, .end = 5, .name = "LOW"}, "LOW: its extent, sectors 1 to 5, is not one a file can have"},
    };
    for (const auto& [record, message] : cases) {
        ImageBuilder builder = platterOf(IndexStyle::New, 2, {{"OLD", true}, {"A", false, 20}});
        CatalogBuilder(builder).header(IndexStyle::New, 2, 40, kPlatterSectors - 1).add(record);
        LoadedImage image(builder);
        try {
            compactCatalog(image.disk(), 0);
            ADD_FAILURE() << "compacted " << message;
        } catch (const CatalogRefusal& refused) {
            EXPECT_TRUE(std::string(refused.what()).starts_with(message)) << refused.what();
        }
        EXPECT_FALSE(image.disk().isDirty());
    }
}

// The figures against a count of the sectors, each sector of the area
// counted where the entries say it lies.
TEST(CatalogSpace, FiguresMatchACountOfTheSectors) {
    const std::vector<PlannedFile> files = {{"A", false, 2, 1}, {"OLD1", true, 4}, {"B", false, 1, 0, 3},
                                            {"OLD2", true, 2, 2}, {"C", false, 6}};
    for (const IndexStyle style : {IndexStyle::Old, IndexStyle::TriByte}) {
        LoadedImage image(platterOf(style, 3, files));
        const Catalog& catalog = image.catalog();
        CatalogSpace counted;
        counted.slots = 16 * 3 - 1;
        for (int sector = 3; sector <= catalog.endCatalogArea(); ++sector) {
            ++counted.area;
            if (sector > catalog.currentEnd()) ++counted.free;
            for (int number : catalog.catalogIndices()) {
                const ZarnIndex entry = *catalog.getIndexEntryByNumber(number);
                if (sector < entry.getFileStart() || sector > entry.getFileEnd()) continue;
                if (entry.stateByte() == IndexRecord::kValid) ++counted.used;
                if (entry.stateByte() == IndexRecord::kScratched) ++counted.scratched;
            }
        }
        counted.slotsUsed = static_cast<int>(files.size());
        const CatalogSpace space = catalogSpace(catalog);
        EXPECT_EQ(space.area, counted.area);
        EXPECT_EQ(space.used, counted.used);
        EXPECT_EQ(space.free, counted.free);
        EXPECT_EQ(space.scratched, counted.scratched);
        EXPECT_EQ(space.slotsUsed, counted.slotsUsed);
        EXPECT_EQ(space.slots, counted.slots);
        // The gap of three sectors lies in no file.
        EXPECT_EQ(space.area - space.used - space.free - space.scratched, 3);
    }
}
