/*
 * Shows sectors as rows of an offset, hex bytes and printable characters. appendHexRow formats one
 * 16-byte row, and sectorHexLines and appendDumpText use it for all 16 rows. dumpLines and
 * appendDumpText add a heading for each sector of a range. fileDumpRun picks a cataloged file's
 * range, which fileDump turns into lines or a refusal.
 */
#include "disk/sectorDump.h"

#include "disk/CatalogFile.h"
#include "disk/ZarnDisk.h"
#include "support/format.h"
#include "support/textutil.h"

void appendHexRow(std::string& out, SectorView sector, std::size_t row, std::string_view gap) {
    // Laid out in a buffer and appended at once, digits by hand: a site dumps
    // every sector of a collection.
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto bytes = sector.subspan(16 * row, 16);
    // Three label characters and three per byte, 51 in all, with no terminator: it is appended by
    // its size.
    char hex[3 + 3 * 16];
    // Row 15 starts at 0xF0 and is labelled "f0:".
    const auto rowStart = static_cast<Byte>(16 * row);
    hex[0] = kDigits[rowStart >> 4];
    hex[1] = kDigits[rowStart & 0x0F];
    hex[2] = ':';
    char* at = hex + 3;
    for (Byte b : bytes) {
        *at++ = ' ';
        *at++ = kDigits[b >> 4];
        *at++ = kDigits[b & 0x0F];
    }
    char shown[16];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const Byte b = bytes[i];
        shown[i] = (b >= 0x20 && b <= 0x7F) ? static_cast<char>(b) : '.';
    }
    out.append(hex, sizeof hex).append(gap).append(shown, sizeof shown);
}

std::vector<std::string> sectorHexLines(SectorView sector, std::string_view gap) {
    std::vector<std::string> lines;
    lines.reserve(16);
    for (std::size_t row = 0; row < 16; ++row) {
        std::string line;
        line.reserve(3 + 3 * 16 + gap.size() + 16);
        appendHexRow(line, sector, row, gap);
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

void appendSectorHeading(std::string& out, int sector) {
    out.append("### Disk Sector ").append(std::to_string(sector)).append(" ###");
}

std::string sectorHeading(int sector) {
    std::string heading;
    appendSectorHeading(heading, sector);
    return heading;
}

}  // namespace

std::vector<std::string> dumpLines(const ZarnDisk& image, int platter, int first, int last) {
    std::vector<std::string> lines;
    for (int s = first; s <= last; ++s) {
        lines.push_back(sectorHeading(s));
        for (std::string& line : sectorHexLines(image.getRawSector(platter, s), "   ")) lines.push_back(std::move(line));
    }
    return lines;
}

void appendDumpText(std::string& out, const ZarnDisk& image, int platter, int first, int last) {
    // An estimate per sector: a heading of up to four digits with its line feed is 25 bytes, and
    // each row with the three-blank gap and line feed is 71.
    if (last >= first) out.reserve(out.size() + static_cast<std::size_t>(last - first + 1) * (25 + 16 * 71));
    for (int s = first; s <= last; ++s) {
        appendSectorHeading(out, s);
        out += '\n';
        const SectorView sector = image.getRawSector(platter, s);
        for (std::size_t row = 0; row < 16; ++row) {
            appendHexRow(out, sector, row, "   ");
            out += '\n';
        }
    }
}

DumpRun fileDumpRun(const ZarnDisk& image, const CatalogFile& file) {
    if (!file.fileExtentIsPlausible()) return {0, -1, "The file extent doesn't make sense"};
    const int start = file.getStart();
    // Start 100 with a used count of 5 gives sectors 100 to 103; a used count of 1 gives an empty
    // run and no refusal.
    const int end = start + file.getUsed() - 2;
    // The run comes from the used count of the control record, which nothing
    // compares with the extent: it may claim sectors the platter lacks.
    if (end >= image.numSectors()) {
        return {0, -1, sfmt("'%s': the control record's used count of %d reaches past the platter's last sector, %d",
                            file.getFilename().asStr(), file.getUsed(), image.numSectors() - 1)};
    }
    return {start, end, std::nullopt};
}

FileDump fileDump(const ZarnDisk& image, int platter, const CatalogFile& file) {
    const DumpRun run = fileDumpRun(image, file);
    // A refused file gives no lines.
    if (run.refusal) return {{}, run.refusal};
    return {dumpLines(image, platter, run.first, run.last), std::nullopt};
}
