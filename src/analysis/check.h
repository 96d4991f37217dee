// Consistency checks of a platter's catalog and of its cataloged files.
// Nothing here changes the image.
//
// Every problem is reported, as the line that tells of it, to the findings
// sink that the caller passes, in the order the check meets it; the result
// says whether there was one. A caller that wants only the verdict passes a
// sink that drops the lines.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "disk/ZarnFilename.h"
#include "handlers/zarnHandler_base.h"
#include "support/MessageSink.h"

class Catalog;
class ZarnDisk;

// The verdict on one cataloged file: bad, and the format text, which is
// "edit" for an EDIT text file, "unknown" when no handler of the file's type
// accepted it, and empty otherwise.
using FileVerdict = std::pair<bool, std::string>;

// Checks the sectors of the file that lookup finds under `name` with the
// handlers of its catalog type, tried in the order of `handlerList`. A file
// accepted with warnings is bad, and its warnings are reported as a block.
FileVerdict checkFile(const ZarnDisk& image, int platter, const ZarnFilename& name,
                      std::span<ZarnHandler_base* const> handlerList, MessageSink& findings);

// The verdicts of one command's file checks on one platter, without their
// lines. A verdict depends only on the file's extent, its type and, for a
// program (checked against its catalog name), its name: entries that share
// all of them share one check, so that a catalog of many entries pointing at
// one extent costs one check of it, not one per entry.
class FileVerdicts {
public:
    FileVerdicts(const ZarnDisk& image, int platter, std::span<ZarnHandler_base* const> handlerList);
    // checkFile without its lines, for a name that lookup finds.
    FileVerdict of(const ZarnFilename& name);

private:
    using Key = std::tuple<int, int, std::string, std::string>;

    const ZarnDisk& image_;
    int platter_;
    std::span<ZarnHandler_base* const> handlers_;
    std::map<Key, FileVerdict> known_;
};

// The header tests of the index check, in order; the first that holds
// decides and reports its line: false when the header gives no index sectors
// ("has no catalog"), true when it has a problem, none when it passes them all.
std::optional<bool> catalogHeaderVerdict(const ZarnDisk& image, const Catalog& catalog, MessageSink& findings);
// True when the platter's catalog header or any slot of its index has a problem.
bool checkCatalogIndexes(const ZarnDisk& image, int platter, MessageSink& findings);
// True when any cataloged file of the platter is bad.
bool checkCatalog(const ZarnDisk& image, int platter, std::span<ZarnHandler_base* const> handlerList,
                  MessageSink& findings);
// True when the platter fails either check; a bad index skips the file checks.
bool checkPlatter(const ZarnDisk& image, int platter, std::span<ZarnHandler_base* const> handlerList,
                  MessageSink& findings);
// One cataloged file's check: its verdict and the lines it reported.
struct CheckedFile {
    ZarnFilename name;
    FileVerdict verdict;
    std::vector<std::string> lines;
};

// What checkPlatter finds, with every file's own check kept: `files` gets the
// check of each file that the file checks reach, in their order, also when
// the index check fails (checkPlatter then skips them, and so do the lines
// reported to `findings`, which are checkPlatter's).
bool checkPlatterKeepingFiles(const ZarnDisk& image, int platter, std::span<ZarnHandler_base* const> handlerList,
                              MessageSink& findings, std::vector<CheckedFile>& files);
// Checks the platters in order until one fails; true when one did. The
// verdict line ("Looks OK") is the caller's to show.
bool checkPlatters(const ZarnDisk& image, std::span<const int> platters, std::span<ZarnHandler_base* const> handlerList,
                   MessageSink& findings);
