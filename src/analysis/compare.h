// The comparison of the cataloged files of two platters: two platters of the
// open image, or a platter of the open image and one of a second image.
#pragma once

#include <string>
#include <vector>

#include "disk/zarnTypes.h"
#include "support/MessageSink.h"

class ZarnDisk;

// How much is shown about two program files whose listings differ.
enum class CompareDetail {
    none,
    firstMismatch,  // the first differing line ("-v")
    diff,           // a unified diff of the listings ("-c")
};

// The BASIC listing of a run of sectors, not laid out statement by statement
// unless `prettyprint`.
std::vector<std::string> listProgramFromBlocks(const SectorList& blocks, bool prettyprint, long firstSector);

// What a comparison found: no difference; a difference (a name on one side
// only, a mismatching file, different metadata); or it could not compare (a
// side without a catalog).
enum class CompareResult { same, different, couldNot };

// Compares the files that the wildcard words (all files when there are none)
// select on platter `firstPlatter` of `first` and platter `secondPlatter` of
// `second`, and reports the results, a line each, to `report`. `second` is
// `first` itself when two platters of one image are compared. Neither image
// is changed.
CompareResult compareFiles(const ZarnDisk& first, int firstPlatter, const ZarnDisk& second, int secondPlatter,
                           CompareDetail detail, const std::vector<std::string>& wildcards, MessageSink& report);
