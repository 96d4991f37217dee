// Fuzz target: the BASIC, EDIT and data handlers' checks and listings, the
// program-record lister and the pretty printer, on a short run of sectors.
//
// Input: byte 0 options (bit 0 pretty-print, bits 1-3 warning limit, bit 4 a
// used-sector count of the run's length, bit 5 a catalog name equal to the
// first sector's header name); byte 1 the pretty printer's width (1 to 128);
// then up to four sectors, the last filled out with zeros.
//
// Properties: a check gives the same status when repeated after listings (no
// state leaks between checks), every listed line and message is valid UTF-8,
// and the pretty printer never makes a line wider than its width.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/ZarnFilename.h"
#include "disk/contentNames.h"
#include "support/textutil.h"
#include "fixture/CapturedOutput.h"
#include "fuzz/FuzzSupport.h"
#include "handlers/handlerList.h"
#include "handlers/zarnHandler_basic.h"
#include "handlers/zarnHandler_edit.h"

namespace {

constexpr std::size_t kMaxSectors = 4;
constexpr long kFirstSector = 17;  // an absolute number, so messages show non-zero sector numbers

void requireUtf8(const std::string& text, const std::string& where) {
    if (!isValidUtf8(text)) finding("output that is not UTF-8", where + ": " + text);
}

void requireUtf8(const std::vector<std::string>& lines, const std::string& where) {
    for (const std::string& line : lines) requireUtf8(line, where);
}

bool sameStatus(const CheckStatus& a, const CheckStatus& b) {
    return a.failed == b.failed && a.errors == b.errors && a.warnings == b.warnings && a.lastsec == b.lastsec;
}

void prettyprintChecked(const std::string& line, int width) {
    for (const bool basic2 : {true, false}) {
        const std::vector<std::string> laidOut = prettyprint(line, width, basic2);
        requireUtf8(laidOut, "prettyprint");
        // A line without a line number comes back as it was; every other is laid out.
        if (laidOut.size() == 1 && laidOut.front() == line) continue;
        for (const std::string& piece : laidOut) {
            if (utf8Length(piece) > static_cast<std::size_t>(width)) {
                finding("the pretty printer made a line wider than its width",
                        "width " + std::to_string(width) + "\n" + line + "\n-> " + piece);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quietConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return -1;
    const std::uint8_t flags = data[0];
    const int width = 1 + data[1] % 128;
    const std::size_t bodySize = size - 2;
    const std::size_t count = std::min(kMaxSectors, (bodySize + kSectorSize - 1) / kSectorSize);
    std::vector<Sector> sectors(count, Sector{});
    for (std::size_t i = 0; i < count * kSectorSize && i < bodySize; ++i)
        sectors[i / kSectorSize][i % kSectorSize] = data[2 + i];
    const SectorList run(sectors.begin(), sectors.end());

    Options opts;
    opts.sector = kFirstSector;
    opts.prettyprint = (flags & 0x01) != 0;
    opts.warnlimit = (flags >> 1) & 0x07;
    if (flags & 0x10) opts.used = static_cast<long>(count) + 1;
    if (flags & 0x20) opts.cat_fname = rstripWhitespace(latin1ToUtf8(std::span<const Byte>(sectors[0]).subspan(1, 8)));

    const HandlerList handlers;
    for (ZarnHandler_base* handler : handlers) {
        const std::string name = handler->name();
        Options checkOpts = opts;
        const CheckStatus status = handler->checkBlocks(run, checkOpts);
        requireUtf8(status.errors, name + " check");
        requireUtf8(status.warnings, name + " check");

        {
            CapturedOutput printed;
            requireUtf8(handler->listBlocks(run, opts), name + " listing");
            for (std::size_t i = 0; i < run.size(); ++i) {
                Options blockOpts = opts;
                blockOpts.secnum = kFirstSector + static_cast<long>(i);
                requireUtf8(handler->listOneBlock(run[i], blockOpts).lines, name + " sector listing");
            }
            requireUtf8(printed.text(), name + " diagnostics");
        }

        Options againOpts = opts;
        if (!sameStatus(status, handler->checkBlocks(run, againOpts))) {
            finding("a repeated check gave another status", name);
        }
    }

    for (std::size_t i = 0; i < run.size(); ++i) {
        for (const std::string& line : listProgramRecord(run[i], kFirstSector + static_cast<long>(i))) {
            requireUtf8(line, "program record");
            prettyprintChecked(line, width);
        }
    }
    requireUtf8(headerName(run[0]), "header name");
    const auto [editName, form] = ZarnHandler_edit::getFilename(run[0]);
    requireUtf8(editName, "EDIT file name");
    (void)form;
    return 0;
}
