/*
 * Measures a platter's catalog area and compacts it. catalogSpace reads each index entry once,
 * counting slots and the sectors of valid and scratched extents, and derives the area and free
 * counts from the index size, the area's last sector and the current end. compactCatalog checks
 * every valid entry before it changes anything, then plans each file's new start, packed from the
 * first sector after the index. It has the catalog refile its index with the re-encoded entries,
 * copies the sectors, and sets the current end last. A refusal, or a plan that changes nothing,
 * leaves the image untouched.
 */
#include "disk/catalogSpace.h"

#include <algorithm>
#include <array>
#include <vector>

#include "disk/Catalog.h"
#include "disk/ZarnDisk.h"
#include "disk/ZarnIndex.h"
#include "disk/catalogChanges.h"
#include "disk/zarnlib.h"
#include "support/format.h"

namespace {

// Both ends count: start 10, end 12 is 3 sectors.
int extentLength(const ZarnIndex& entry) { return entry.getFileEnd() - entry.getFileStart() + 1; }

// The entry's 16 bytes with its extent moved to start at `start`, its length
// kept; the bytes besides the sector numbers stay as they are.
std::array<Byte, IndexRecord::kSize> movedTo(const ZarnIndex& entry, int start, IndexStyle style) {
    IndexRecord record = entry.record();
    // The length comes from the entry, not the record, so this order is harmless: an extent of 40
    // to 44 moved to 20 ends at 24.
    record.end = start + extentLength(entry) - 1;
    record.start = start;
    const std::array<Byte, IndexRecord::kSize> encoded = record.encode(style);
    std::array<Byte, IndexRecord::kSize> bytes = entry.asBytes();
    const std::size_t sectorFields = style == IndexStyle::TriByte ? 6 : 4;  // from byte 2
    std::copy_n(encoded.begin() + 2, sectorFields, bytes.begin() + 2);
    return bytes;
}

}  // namespace

CatalogSpace catalogSpace(const Catalog& catalog) {
    CatalogSpace space;
    const int first = catalog.numIndexSectors();
    const int last = catalog.endCatalogArea();
    space.area = std::max(0, last - first + 1);
    // A current end below the area, as before any file, counts from first - 1, so the whole area
    // is free: an index of 24 sectors, last sector 999 and current end 0 give area 976 and free
    // 976.
    space.free = std::max(0, last - std::max(catalog.currentEnd(), first - 1));
    for (int number : catalog.catalogIndices()) {
        const ZarnIndex entry = *catalog.getIndexEntryByNumber(number);
        ++space.slots;
        if (entry.stateByte() == IndexRecord::kEmpty) continue;
        ++space.slotsUsed;
        // Non-empty entries of any state count as used slots, but only plausible extents add
        // sectors, and only in the valid or scratched state.
        if (!entry.fileExtentIsPlausible()) continue;
        if (entry.stateByte() == IndexRecord::kValid) space.used += extentLength(entry);
        if (entry.stateByte() == IndexRecord::kScratched) space.scratched += extentLength(entry);
    }
    return space;
}

Compaction compactCatalog(ZarnDisk& image, int platter) {
    Catalog& catalog = image.catalog.at(static_cast<std::size_t>(platter));
    std::vector<ZarnIndex> valid;
    Compaction done;
    for (int number : catalog.catalogIndices()) {
        const ZarnIndex entry = *catalog.getIndexEntryByNumber(number);
        if (entry.stateByte() == IndexRecord::kValid) {
            if (!entry.fileExtentIsPlausible()) {
                throw CatalogRefusal(sfmt("%s: its extent, sectors %d to %d, is not one a file can have; compact "
                                          "moves no file of such a catalog",
                                          entry.getFilename().asStr(), entry.getFileStart(), entry.getFileEnd()));
            }
            valid.push_back(entry);
        } else if (entry.stateByte() != IndexRecord::kEmpty) {
            // Every non-empty entry that is not valid is dropped from the index, so it is counted
            // here.
            ++done.entriesRemoved;
        }
    }
    // The files in the order they lie; the index is filed again in entry order.
    std::vector<ZarnIndex> byPlace = valid;
    std::ranges::stable_sort(byPlace, {}, [](const ZarnIndex& entry) { return entry.getFileStart(); });
    for (std::size_t i = 1; i < byPlace.size(); ++i) {
        // Starts are sorted, so an overlap with any earlier file also shows between some adjacent
        // pair; a start equal to the previous end counts as sharing.
        if (byPlace[i].getFileStart() > byPlace[i - 1].getFileEnd()) continue;
        throw CatalogRefusal(sfmt("%s and %s share sectors from %d on; compact moves no file of such a catalog",
                                  byPlace[i - 1].getFilename().asStr(), byPlace[i].getFilename().asStr(),
                                  byPlace[i].getFileStart()));
    }

    const IndexStyle style = catalog.style();
    done.oldCurrentEnd = catalog.currentEnd();
    int next = catalog.numIndexSectors();
    std::vector<std::array<Byte, IndexRecord::kSize>> moved(valid.size());
    struct Move {
        int from;
        int to;
        int length;
    };
    std::vector<Move> moves;
    for (const ZarnIndex& entry : byPlace) {
        // The entry's position in index order, so `moved` holds the records in entry order while
        // the new starts follow place order.
        const auto index = static_cast<std::size_t>(std::ranges::find(valid, entry.entryNumber(), &ZarnIndex::entryNumber) -
                                                    valid.begin());
        moved[index] = movedTo(entry, next, style);
        if (entry.getFileStart() != next) moves.push_back({entry.getFileStart(), next, extentLength(entry)});
        // Example: an index of 24 sectors with files at 30 to 34 and 50 to 59 moves them to 24 to
        // 28 and 29 to 38, and the new current end is 38.
        next += extentLength(entry);
    }
    done.filesMoved = static_cast<int>(moves.size());
    // With no valid file this is the last index sector.
    done.newCurrentEnd = next - 1;
    if (!done.changedAnything()) return done;

    // The index is laid out first: it refuses, changing nothing, when it has
    // no room, which the entries it held always leave it.
    catalog.refileIndex(moved, style);
    // Downwards, first sector first: a sector is read before it is overwritten.
    for (const Move& move : moves) {
        for (int s = 0; s < move.length; ++s) {
            image.setRawSector(platter, move.to + s, image.getRawSector(platter, move.from + s));
        }
    }
    catalog.setCurrentEnd(done.newCurrentEnd);
    return done;
}
