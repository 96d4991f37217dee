#include "disk/sectorDump.h"

#include "disk/CatalogFile.h"
#include "disk/ZarnDisk.h"
#include "support/format.h"
#include "support/textutil.h"

std::vector<std::string> sectorHexLines(SectorView sector, std::string_view gap) {
    // Digits by hand, not a formatted string per byte: a site dumps every
    // sector of a collection.
    std::vector<std::string> lines;
    lines.reserve(16);
    for (std::size_t row = 0; row < 16; ++row) {
        const auto bytes = sector.subspan(16 * row, 16);
        std::string line;
        line.reserve(3 + 3 * 16 + gap.size() + 16);
        appendHexByte(line, static_cast<Byte>(16 * row));
        line += ':';
        for (Byte b : bytes) {
            line += ' ';
            appendHexByte(line, b);
        }
        line += gap;
        for (Byte b : bytes) line += (b >= 0x20 && b <= 0x7F) ? static_cast<char>(b) : '.';
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> dumpLines(const ZarnDisk& image, int platter, int first, int last) {
    std::vector<std::string> lines;
    for (int s = first; s <= last; ++s) {
        lines.push_back(sfmt("### Disk Sector %d ###", s));
        for (std::string& line : sectorHexLines(image.getRawSector(platter, s), "   ")) lines.push_back(std::move(line));
    }
    return lines;
}

FileDump fileDump(const ZarnDisk& image, int platter, const CatalogFile& file) {
    if (!file.fileExtentIsPlausible()) return {{}, "The file extent doesn't make sense"};
    const int start = file.getStart();
    const int end = start + file.getUsed() - 2;
    // The run comes from the used count of the control record, which nothing
    // compares with the extent: it may claim sectors the platter lacks.
    if (end >= image.numSectors()) {
        return {{}, sfmt("'%s': the control record's used count of %d reaches past the platter's last sector, %d",
                         file.getFilename().asStr(), file.getUsed(), image.numSectors() - 1)};
    }
    return {dumpLines(image, platter, start, end), std::nullopt};
}
