// Consistency checks of a platter's catalog and of its cataloged files.
// Nothing here changes the image.
//
// The checks take a `report` flag: with it, each problem is printed when it is
// found; without it the same result is computed silently.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "handlers/zarnHandler_base.h"

class Catalog;
class ZarnDisk;
class ZarnFilename;

// The verdict on one cataloged file: bad, and the format text, which is
// "edit" for an EDIT text file, "unknown" when no handler of the file's type
// accepted it, and empty otherwise.
using FileVerdict = std::pair<bool, std::string>;

// Checks the sectors of the file that lookup finds under `name` with the
// handlers of its catalog type. A file accepted with warnings is bad; with
// `report` its warnings are printed as a block.
FileVerdict checkFile(ZarnDisk& image, int platter, const ZarnFilename& name, bool report);
// The same with a given handler list, tried in its order.
FileVerdict checkFile(ZarnDisk& image, int platter, const ZarnFilename& name, bool report,
                      std::span<ZarnHandler_base* const> handlerList);

// The silent verdicts of one command's file checks on one platter. A verdict
// depends only on the file's extent, its type and, for a program (checked
// against its catalog name), its name: entries that share all of them share
// one check, so that a catalog of many entries pointing at one extent costs
// one check of it, not one per entry.
class FileVerdicts {
public:
    FileVerdicts(ZarnDisk& image, int platter);
    FileVerdicts(ZarnDisk& image, int platter, std::span<ZarnHandler_base* const> handlerList);
    // checkFile without reporting, for a name that lookup finds.
    FileVerdict of(const ZarnFilename& name);

private:
    using Key = std::tuple<int, int, std::string, std::string>;

    ZarnDisk& image_;
    int platter_;
    std::span<ZarnHandler_base* const> handlers_;
    std::map<Key, FileVerdict> known_;
};

// The header tests of the index check, in order; the first that holds
// decides: false when the header gives no index sectors ("has no catalog"),
// true when it has a problem, none when it passes them all. With `report`
// the deciding test prints its line.
std::optional<bool> catalogHeaderVerdict(const ZarnDisk& image, const Catalog& catalog, bool report);
// True when the platter's catalog header or any slot of its index has a problem.
bool checkCatalogIndexes(ZarnDisk& image, int platter, bool report);
// True when any cataloged file of the platter is bad.
bool checkCatalog(ZarnDisk& image, int platter, bool report);
// True when the platter fails either check; a bad index skips the file checks.
bool checkPlatter(ZarnDisk& image, int platter, bool report);

// Checks the platters in order, always printing every problem, until one
// fails; then prints the verdict line. True when a platter failed.
bool checkPlatters(ZarnDisk& image, std::span<const int> platters);
