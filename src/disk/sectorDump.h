// Sectors in hexadecimal and ASCII, as the dump and the listing of sectors
// that belong to no known file show them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/zarnTypes.h"

class CatalogFile;
class ZarnDisk;

// The 16 lines of a sector: the offset, the 16 byte values, `gap`, then each
// byte from 0x20 to 0x7F as itself and "." for others.
std::vector<std::string> sectorHexLines(SectorView sector, std::string_view gap);
// One of them, row 0 to 15, added to the end of `out` without a line end.
void appendHexRow(std::string& out, SectorView sector, std::size_t row, std::string_view gap);

// The dump of sectors `first` to `last` of a platter: for each, the line
// "### Disk Sector N ###" and its 16 lines, three blanks before the characters.
std::vector<std::string> dumpLines(const ZarnDisk& image, int platter, int first, int last);

// The same as one text, each line ended by a line feed, added to the end of `out`.
void appendDumpText(std::string& out, const ZarnDisk& image, int platter, int first, int last);

// The sectors a cataloged file's dump shows (start through start + used - 2),
// or the line that says why it can't be dumped.
struct DumpRun {
    int first = 0;
    int last = -1;
    std::optional<std::string> refusal;
};
DumpRun fileDumpRun(const ZarnDisk& image, const CatalogFile& file);

// The dump of a cataloged file's listing run (start through start + used - 2),
// or the line that says why it can't be dumped.
struct FileDump {
    std::vector<std::string> lines;
    std::optional<std::string> refusal;
};
FileDump fileDump(const ZarnDisk& image, int platter, const CatalogFile& file);
