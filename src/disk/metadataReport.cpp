/*
 * Builds the `meta` report as lines: six fixed-width fields, the last a bare label heading, then
 * each label line after five blanks; any nonzero write-protect value reads as yes.
 */
#include "disk/metadataReport.h"

#include "disk/ZarnDisk.h"
#include "support/format.h"

std::vector<std::string> metadataReport(const ZarnDisk& image) {
    std::vector<std::string> lines = {
        "filename:        " + image.getFilename(),
        std::string("write protect:   ") + (image.getWriteProtect() != 0 ? "yes" : "no"),
        sfmt("platters:        %d", image.numPlatters()),
        sfmt("sectors/platter: %d", image.numSectors()),
        "media type:      " + image.mediaName(),
        "label:          ",
    };
    for (const std::string& line : image.labelLines()) lines.push_back("     " + line);
    return lines;
}
