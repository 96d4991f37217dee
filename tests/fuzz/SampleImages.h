// Small images composed for the fuzz targets: the seeds that the fuzzer
// mutates, and the fixed image on which the command-line target runs its
// commands. Each shows a different side of the format.
#pragma once

#include <string>
#include <vector>

#include "compose/ImageBuilder.h"
#include "disk/zarnTypes.h"

// Two platters of 128 sectors: an old-style catalog with programs, a data
// file, an EDIT file and a scratched entry; a new-style catalog with a
// changed copy of one program and one of its own.
ImageBuilder sampleLibrary();
// The same with one program changed on platter 1 and one file's data changed.
ImageBuilder sampleLibraryChanged();
// One platter of 200 sectors with a tri-byte catalog.
ImageBuilder sampleTriByte();
// One platter of 64 sectors whose catalog holds what checks must report:
// extents outside the platter, a wrong control record, a name with a NUL,
// invalid and unknown entry states, a duplicate name, a name lookup cannot
// reach, a program with a broken line, an EDIT file without its end.
ImageBuilder sampleDamaged();
// One platter of 48 sectors without a catalog, holding a program and a data
// file that only a scan finds.
ImageBuilder sampleWithoutCatalog();
// Two platters of 64 sectors; the first one's catalog header claims more
// index sectors than the platter has.
ImageBuilder sampleDamagedHeader();

// BASIC source lines and their program sectors, for single-sector seeds.
const std::vector<std::string>& samplePrograms();
// Sectors of data and EDIT files, for single-sector seeds.
std::vector<Sector> sampleDataSectors();
std::vector<Sector> sampleEditSectors();
