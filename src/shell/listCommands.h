// The commands that show what one platter holds: `list` and `listd` turn a
// cataloged file or a range of sectors into text through the file-content
// handlers, `dump` shows the same sectors in hexadecimal and ASCII. None of
// them changes the image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disk/CatalogFile.h"
#include "disk/ZarnFilename.h"
#include "disk/zarnTypes.h"
#include "handlers/zarnHandler_base.h"
#include "shell/commands.h"

// What the arguments of a listing or dump name: a cataloged file (its listing
// run, start through start + used - 2, which is empty for a used count below
// 2) or a range of sectors, start <= end, both inside the platter.
struct ListTarget {
    std::optional<CatalogFile> file;  // none for a sector range
    int start = 0;
    int end = 0;
};

// The functions below print the lines that say why they could not resolve,
// list or dump what the arguments name to `errors`.

// The one cataloged name that the name or wildcard pattern selects on the
// platter. Several matches print their names and give none; no match gives
// none silently. The platter must have a catalog.
std::optional<ZarnFilename> getOneFilename(ZarnDisk& image, int platter, const std::string& arg, Printer& errors);

// Resolves the arguments: one word is a file name when the platter's catalog
// has it, otherwise one or two sector numbers. Every failure prints its
// message and gives none.
std::optional<ListTarget> filenameOrSectorRange(ZarnDisk& image, int platter, const Args& args, Printer& errors);

// The text of the file or sector range the arguments name, or nothing after
// a failure's message; `listd` lays BASIC lines out one statement per line.
std::optional<std::vector<std::string>> listFile(ZarnDisk& image, int platter, const Args& args, bool listd,
                                                 std::span<ZarnHandler_base* const> handlers, Printer& errors);

// Sectors that belong to no known file, each under its own heading: listed by
// the first handler whose one-sector check is clean, or in hexadecimal.
std::vector<std::string> listArbitraryBlocks(const SectorList& blocks, bool listd, int firstSector,
                                             std::span<ZarnHandler_base* const> handlers);

// Prints the hexadecimal and ASCII dump of the file or sector range the
// arguments name; false after a failure's message.
bool dumpFile(ZarnDisk& image, int platter, const Args& args, Printer& errors);

class cmdList : public cmdTemplate {
public:
    std::string name() const override { return "list"; }
    std::string shortHelp() const override { return "show program or data file as text"; }
    std::string longHelp() const override;
    // True when BASIC lines are laid out one statement per line.
    virtual bool prettyprinted() const { return false; }
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};

class cmdListD : public cmdList {
public:
    std::string name() const override { return "listd"; }
    std::string shortHelp() const override { return "show pretty-printed program or data file as text"; }
    std::string longHelp() const override;
    bool prettyprinted() const override { return true; }
};

class cmdDump : public cmdTemplate {
public:
    std::string name() const override { return "dump"; }
    std::string shortHelp() const override { return "show contents of file or sectors in hex and ascii"; }
    std::string longHelp() const override;
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};
