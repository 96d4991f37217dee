// The changes a program makes to a platter's catalog, in the image in memory:
// adding a file after the catalog's current end, scratching, renaming. Each
// validates everything it needs first and then changes the image; a refusal
// (CatalogRefusal) leaves the image exactly as it was.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "disk/catalogRecords.h"
#include "disk/zarnTypes.h"

class Catalog;
class ZarnDisk;
class ZarnIndex;

// A change that the catalog does not allow: one line that says why, naming
// the file but not the image.
class CatalogRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A catalog name as typed (UTF-8) in its Latin-1 bytes, trailing blanks
// removed: 1 to 8 characters, none of them a control character.
// CatalogRefusal otherwise.
std::string catalogName(std::string_view typed);

// The valid entry filed under the Latin-1 name; CatalogRefusal when there is
// none or the file is scratched.
ZarnIndex validEntry(const Catalog& catalog, std::string_view latin1);

struct PutRequest {
    std::string name;  // Latin-1, as catalogName gives it
    FileType type = FileType::Program;
    std::vector<Sector> content;
    // The control record as a raw file holds it: kept but for its used
    // count, which is written in the platter's width. None: a new one. The
    // content of a raw file is kept as it is, but for the name in a program's
    // header record or an EDIT file's first line, which becomes `name`.
    std::optional<Sector> control = std::nullopt;
    int freeSectors = 0;
    bool replace = false;
};

struct Placement {
    int start = 0;
    int end = 0;  // the control record's sector
    int entry = 0;
};

// Lays the file out from the sector after the catalog's current end: its
// content, `freeSectors` zero-filled sectors, the control record; files the
// entry by the name's hash (or, replacing, in the old entry's slot) and moves
// the current end to the control record.
Placement putFile(ZarnDisk& image, int platter, const PutRequest& request);

// Marks each named valid file scratched, as the machine's SCRATCH does; its
// sectors stay as they are.
void scratchFiles(ZarnDisk& image, int platter, const std::vector<std::string>& names);

// Files the valid entry `from` again under the name `to`: in the first empty
// slot of the new name's probe order. The old slot becomes empty where no
// search passes over it (the next slot of its bucket is empty) and invalid
// (0x21) otherwise, so every other entry stays reachable. A program's header
// record and an EDIT file's first line get the new name. Returns the new
// entry's number.
int renameFile(ZarnDisk& image, int platter, const std::string& from, const std::string& to);
