// The space of a platter's catalog area: what its files hold and what is
// left, and the machine's MOVE, which gathers the valid files at the start of
// the area so that the sectors of scratched files can be used again.
#pragma once

class Catalog;
class ZarnDisk;

// How the catalog area of a platter is taken up, in sectors, and how much of
// its index. The area runs from the sector after the index to its last
// sector; the sectors that are in none of the counted parts lie in no file
// (left behind by a file replaced in its entry, or gaps between files).
struct CatalogSpace {
    int area = 0;       // sectors of the catalog area
    int used = 0;       // in the extents of valid files
    int free = 0;       // after the current end, up to the area's end
    int scratched = 0;  // in the extents of scratched files
    int slotsUsed = 0;  // index entries that are not empty
    int slots = 0;      // all index entries
};

// The figures of the catalog of `catalog`'s platter; files whose extent is
// not plausible are not counted.
CatalogSpace catalogSpace(const Catalog& catalog);

// What compaction did.
struct Compaction {
    int filesMoved = 0;       // valid files whose extent moved down
    int entriesRemoved = 0;   // scratched (and invalid) entries that left the index
    int oldCurrentEnd = -1;
    int newCurrentEnd = -1;

    bool changedAnything() const { return filesMoved > 0 || entriesRemoved > 0 || oldCurrentEnd != newCurrentEnd; }
};

// Does what the machine's MOVE does on the platter: the valid files slide
// down, in the order they lie in the catalog area, each whole extent (spare
// sectors and control record too) right after the one before, from the first
// sector after the index on; their entries follow, the scratched entries and
// the entries that only kept searches going (invalid, and of unknown state)
// leave the index, which is filed again by name in its own style, and the
// current end moves to the last file's last sector. The sectors after the new
// current end keep what they held. Everything is checked first: a valid file
// whose extent is not plausible or that shares sectors with another refuses
// the whole compaction (CatalogRefusal), the image as it was.
Compaction compactCatalog(ZarnDisk& image, int platter);
