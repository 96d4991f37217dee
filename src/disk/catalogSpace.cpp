#include "disk/catalogSpace.h"

#include <algorithm>
#include <array>
#include <vector>

#include "disk/Catalog.h"
#include "disk/ZarnDisk.h"
#include "disk/ZarnIndex.h"
#include "disk/zarnlib.h"
#include "support/format.h"

namespace {

int extentLength(const ZarnIndex& entry) { return entry.getFileEnd() - entry.getFileStart() + 1; }

// The entry's 16 bytes with its extent moved to start at `start`, its length
// kept, in the platter's index style.
std::array<Byte, 16> movedTo(const ZarnIndex& entry, int start, bool triByte) {
    std::array<Byte, 16> bytes = entry.asBytes();
    const auto first = static_cast<unsigned>(start);
    const auto last = static_cast<unsigned>(start + extentLength(entry) - 1);
    if (triByte) {
        const auto a = intToBytes3(first);
        const auto b = intToBytes3(last);
        std::copy(a.begin(), a.end(), bytes.begin() + 2);
        std::copy(b.begin(), b.end(), bytes.begin() + 5);
    } else {
        const auto a = intToBytes2(first);
        const auto b = intToBytes2(last);
        std::copy(a.begin(), a.end(), bytes.begin() + 2);
        std::copy(b.begin(), b.end(), bytes.begin() + 4);
    }
    return bytes;
}

}  // namespace

CatalogSpace catalogSpace(const Catalog& catalog) {
    CatalogSpace space;
    const int first = catalog.numIndexSectors();
    const int last = catalog.endCatalogArea();
    space.area = std::max(0, last - first + 1);
    space.free = std::max(0, last - std::max(catalog.currentEnd(), first - 1));
    for (int number : catalog.catalogIndices()) {
        const ZarnIndex entry = *catalog.getIndexEntryByNumber(number);
        ++space.slots;
        if (entry.stateByte() == ZarnIndex::kEmpty) continue;
        ++space.slotsUsed;
        if (!entry.fileExtentIsPlausible()) continue;
        if (entry.stateByte() == ZarnIndex::kValid) space.used += extentLength(entry);
        if (entry.stateByte() == ZarnIndex::kScratched) space.scratched += extentLength(entry);
    }
    return space;
}

Compaction compactCatalog(ZarnDisk& image, int platter) {
    Catalog& catalog = image.catalog.at(static_cast<std::size_t>(platter));
    std::vector<ZarnIndex> valid;
    Compaction done;
    for (int number : catalog.catalogIndices()) {
        const ZarnIndex entry = *catalog.getIndexEntryByNumber(number);
        if (entry.stateByte() == ZarnIndex::kValid) {
            if (!entry.fileExtentIsPlausible()) {
                throw CompactionRefused(sfmt("%s: its extent, sectors %d to %d, is not one a file can have; compact "
                                             "moves no file of such a catalog",
                                             entry.getFilename().asStr().c_str(), entry.getFileStart(),
                                             entry.getFileEnd()));
            }
            valid.push_back(entry);
        } else if (entry.stateByte() != ZarnIndex::kEmpty) {
            ++done.entriesRemoved;
        }
    }
    // The files in the order they lie; the index is filed again in entry order.
    std::vector<ZarnIndex> byPlace = valid;
    std::ranges::stable_sort(byPlace, {}, [](const ZarnIndex& entry) { return entry.getFileStart(); });
    for (std::size_t i = 1; i < byPlace.size(); ++i) {
        if (byPlace[i].getFileStart() > byPlace[i - 1].getFileEnd()) continue;
        throw CompactionRefused(sfmt("%s and %s share sectors from %d on; compact moves no file of such a catalog",
                                     byPlace[i - 1].getFilename().asStr().c_str(),
                                     byPlace[i].getFilename().asStr().c_str(), byPlace[i].getFileStart()));
    }

    const bool triByte = catalog.getIndexType() == Catalog::kTriByte;
    done.oldCurrentEnd = catalog.currentEnd();
    int next = catalog.numIndexSectors();
    std::vector<std::array<Byte, 16>> moved(valid.size());
    for (const ZarnIndex& entry : byPlace) {
        const int start = entry.getFileStart();
        const int length = extentLength(entry);
        if (start != next) {
            ++done.filesMoved;
            // Downwards, first sector first: a sector is read before it is overwritten.
            for (int i = 0; i < length; ++i) image.setRawSector(platter, next + i, image.getRawSector(platter, start + i));
        }
        const auto index = static_cast<std::size_t>(std::ranges::find(valid, entry.entryNumber(), &ZarnIndex::entryNumber) -
                                                    valid.begin());
        moved[index] = movedTo(entry, next, triByte);
        next += length;
    }
    done.newCurrentEnd = next - 1;
    if (!done.changedAnything()) return done;

    const std::array<Byte, 16> empty{};
    for (int number : catalog.catalogIndices()) catalog.setIndexEntry(number, empty);
    for (std::size_t i = 0; i < valid.size(); ++i) {
        catalog.addIndexEntry(ZarnIndex(image, platter, valid[i].entryNumber(), moved[i]));
    }
    catalog.setCurrentEnd(done.newCurrentEnd);
    return done;
}
