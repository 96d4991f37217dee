/*
 * Checks a platter in two stages. The index stage tests the catalog header and, when that passes,
 * walks every slot of every index sector, keeping accepted extents and first-seen live names
 * across sectors so that overlaps and duplicates anywhere in the index are found. The file stage
 * hands each cataloged name to checkFile, which tries the handlers of the file's catalog type.
 * checkPlatter runs the file stage only after a clean index; checkPlatterKeepingFiles runs it
 * anyway but holds back its lines, and FileVerdicts reuses checkFile verdicts for entries with the
 * same extent, type and name.
 */
#include "analysis/check.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "support/textutil.h"
#include "disk/zarnlib.h"
#include "handlers/handlerChoice.h"

namespace {

// The walk over every slot of one platter's index. It remembers what earlier
// slots showed: the extents accepted so far and where each live name was
// first seen.
class IndexWalk {
public:
    IndexWalk(const ZarnDisk& image, const Catalog& catalog, MessageSink& findings)
        : catalog_(catalog), numSectors_(image.numSectors()), findings_(findings) {}

    // Examines every index sector; true when any of them has a problem.
    bool run() {
        bool overall = false;
        // The |= goes on after a problem, so every sector is examined and every problem reported.
        for (int sector = 0; sector < catalog_.numIndexSectors(); ++sector) overall |= sectorHasProblem(sector);
        return overall;
    }

private:
    struct Extent {
        std::string name;
        int first;
        int last;
    };
    struct Place {
        int sector;
        int slot;
    };

    void say(const std::string& line) const { findings_.say(line); }

    bool sectorHasProblem(int sector) {
        bool problem = false;
        bool emptySeen = false;  // the flag does not carry into the next sector
        // Slot 0 of sector 0 holds the catalog header.
        for (int slot = sector == 0 ? 1 : 0; slot < Catalog::kSlotsPerSector; ++slot) {
            // Sector 0's first slot is the header, so entry numbers run one behind: sector 0 slot
            // 1 is entry 0, sector 1 slot 0 is entry 15, sector 2 slot 3 is entry 34.
            const ZarnIndex entry = *catalog_.getIndexEntryByNumber(16 * sector + slot - 1);
            problem |= slotHasProblem(sector, slot, entry, emptySeen);
        }
        return problem;
    }

    // The tests of one slot, in order; the first problem ends them.
    bool slotHasProblem(int sector, int slot, const ZarnIndex& entry, bool& emptySeen) {
        const ZarnFilename name = entry.getFilename();
        const std::string text = name.asStr();
        const std::string state = entry.getIndexState();
        if (state == "unknown") {
            say(sfmt("Sector %d, entry %d has unknown file state %s, filename '%s'", sector, slot,
                     entry.getIndexStateNumber(), text));
            return true;
        }
        if (state == "empty") {
            // An empty slot is no problem in itself, but any later entry in this sector that
            // reaches the empty-slot test below then fails it.
            emptySeen = true;
            return false;
        }
        if (entry.getFileType() == "?") {
            say(sfmt("Sector %d, entry %d has unknown file type %s (should be 0x00 or 0x80)", sector, slot,
                     entry.getFileTypeNumber()));
            return true;
        }
        // Control bytes and bytes from 0x80 up only warn, once per name; the slot can still pass.
        for (Byte b : name.get()) {
            if (b < 0x20 || b >= 0x80) {
                say(sfmt("(warning) suspect filename '%s'", text));
                break;
            }
        }
        if (state == "valid" || state == "scratched") {
            // try_emplace keeps the place where a name was first seen, so the duplicate line
            // points back to it; invalid entries are neither recorded nor compared.
            const auto [seen, isNew] = liveNames_.try_emplace(text, Place{sector, slot});
            if (!isNew) {
                say(sfmt("Sector %d, entry %d has duplicate filename '%s', also at sector %d, entry %d", sector, slot,
                         text, seen->second.sector, seen->second.slot));
                return true;
            }
        }
        // Example: a hash of 37 with 8 index sectors gives home sector 5. An entry in any other
        // sector is accepted only while sector 5's bucket is full.
        const int home = catalog_.getFilenameHash(name) % catalog_.numIndexSectors();
        if (home != sector && !catalog_.isIndexBucketFull(home)) {
            say(sfmt("'%s' filed in index sector %d, but it should be in sector %d", text, sector, home));
            return true;
        }
        if (emptySeen) {
            say(sfmt("File '%s' has index at sector %d, entry %d, but it follows an empty index slot", text,
                     sector, slot));
            return true;
        }
        if (state == "invalid") return false;  // its extent means nothing
        return extentHasProblem(text, entry.getFileStart(), entry.getFileEnd());
    }

    bool extentHasProblem(const std::string& text, int start, int end) {
        // The range tests come first and each returns at once, so an extent that fails one is
        // never added to accepted_.
        if (start < catalog_.numIndexSectors()) {
            say(sfmt("%s starts at sector %d, which is inside the catalog index", text, start));
            return true;
        }
        if (end < start) {
            say(sfmt("%s ends (%d) before it starts (%d)", text, end, start));
            return true;
        }
        if (end >= numSectors_) {
            say(sfmt("%s is off the end of the disk (%d > %d)", text, end, numSectors_));
            return true;
        }
        // Seen from the later entry: an earlier extent that holds either of its ends.
        bool overlaps = false;
        // Every overlapping earlier extent gets its own line; the loop does not stop at the first.
        for (const Extent& other : accepted_) {
            const auto inside = [&](int sector) { return other.first <= sector && sector <= other.last; };
            if (inside(start) || inside(end)) {
                say(sfmt("file extent of %s (%d,%d) overlaps that of %s (%d,%d)", text, start, end,
                         other.name, other.first, other.last));
                overlaps = true;
            }
        }
        // The new extent is kept even when it overlaps, so later entries are tested against it
        // too.
        accepted_.push_back({text, start, end});
        return overlaps;
    }

    const Catalog& catalog_;
    int numSectors_;
    MessageSink& findings_;
    // Extents that passed the range tests, in walk order, each with its name.
    std::vector<Extent> accepted_;
    // Valid or scratched names, each with the sector and slot where it was first seen.
    std::map<std::string, Place> liveNames_;
};

}  // namespace

// Example: on a 1000-sector platter with 24 index sectors and a catalog area ending at 24, the
// fourth test fails with the inside-the-index line. Every line starts with the catalog's
// description.
std::optional<bool> catalogHeaderVerdict(const ZarnDisk& image, const Catalog& catalog, MessageSink& findings) {
    const std::string desc = catalog.description();
    const auto fail = [&](const char* format, bool result) {
        findings.say(desc + format);
        return std::optional<bool>(result);
    };
    const int numSectors = image.numSectors();
    if (catalog.numIndexSectors() == 0) return fail(" has no catalog", false);
    if (catalog.numIndexSectors() >= numSectors) return fail(" reports an index that larger than the disk", true);
    if (catalog.endCatalogArea() >= numSectors) {
        return fail(" reports a last catalog sector that is larger than the disk size", true);
    }
    if (catalog.endCatalogArea() <= catalog.numIndexSectors()) {
        return fail(" reports a last catalog sector that is inside the catalog index area", true);
    }
    if (catalog.currentEnd() > catalog.endCatalogArea()) {
        return fail(" supposedly has more cataloged sectors in use than available", true);
    }
    return std::nullopt;
}

// Lookup must find `name`; otherwise a logic_error is thrown, which is why the callers here test
// getIndexEntry first.
FileVerdict checkFile(const ZarnDisk& image, int platter, const ZarnFilename& name,
                      std::span<ZarnHandler_base* const> handlerList, MessageSink& findings) {
    const std::optional<ZarnIndex> entry = image.catalog.at(platter).getIndexEntry(name);
    if (!entry) throw std::logic_error("checkFile: '" + name.asStr() + "' is not found in the catalog");
    const std::string text = name.asStr();
    const std::optional<SectorList> run = entry->fileContent();
    // With no plausible control record there is no run of sectors to give a handler, so the file
    // is bad with no format text.
    if (!run) {
        findings.say(sfmt("%s doesn't have a plausible file control record", text));
        return {true, ""};
    }
    const int start = entry->getFileStart();
    const int used = entry->getFileUsedSectors();

    const std::string type = entry->getFileType();
    // Only the program types P and P' and the data type D have handlers to try; any other type is
    // bad at once.
    if (type != "P " && type != "D " && type != "P'") {
        findings.say(sfmt("%s has unknown file type", text));
        return {true, ""};
    }

    Options options;
    options.sector = start;
    options.used = used;
    if (type == "P ") options.cat_fname = text;
    const std::optional<HandlerFit> fit = fittingHandler(*run, options, FitTest::noErrors, type, handlerList);
    // When no handler fits, the verdict is bad with format text "unknown" and no line is reported.
    if (!fit) return {true, "unknown"};
    if (fit->status.failed) {
        findings.say(text + " warnings: ");
        for (const std::string& warning : fit->status.warnings) findings.say("     " + warning);
    }
    // A failed fit makes the file bad even when a handler accepted it; the format text is "edit"
    // only for the handler of that name.
    return {fit->status.failed, fit->handler->name() == "edit" ? "edit" : ""};
}

FileVerdicts::FileVerdicts(const ZarnDisk& image, int platter, std::span<ZarnHandler_base* const> handlerList)
    : image_(image), platter_(platter), handlers_(handlerList) {}

FileVerdict FileVerdicts::of(const ZarnFilename& name) {
    const std::optional<ZarnIndex> entry = image_.catalog.at(platter_).getIndexEntry(name);
    if (!entry) throw std::logic_error("FileVerdicts: '" + name.asStr() + "' is not found in the catalog");
    // A program's header record is checked against its catalog name.
    const std::string type = entry->getFileType();
    // Example: two D entries both spanning sectors 100 to 140 share a key and one check; two "P "
    // entries share it only when their names also match.
    Key key{entry->getFileStart(), entry->getFileEnd(), type, type == "P " ? name.asStr() : std::string()};
    const auto known = known_.find(key);
    if (known != known_.end()) return known->second;
    NoMessages unread;
    const FileVerdict verdict = checkFile(image_, platter_, name, handlers_, unread);
    // Only computed verdicts are stored, and the map lives as long as this object, so reuse stays
    // within one FileVerdicts.
    known_.emplace(std::move(key), verdict);
    return verdict;
}

bool checkCatalogIndexes(const ZarnDisk& image, int platter, MessageSink& findings) {
    const Catalog& catalog = image.catalog.at(platter);
    // A header verdict decides without walking the slots; a platter with no index sectors gets
    // false here.
    if (const std::optional<bool> verdict = catalogHeaderVerdict(image, catalog, findings)) return *verdict;
    return IndexWalk(image, catalog, findings).run();
}

bool checkCatalog(const ZarnDisk& image, int platter, std::span<ZarnHandler_base* const> handlerList,
                  MessageSink& findings) {
    const Catalog& catalog = image.catalog.at(platter);
    bool bad = false;
    for (const ZarnFilename& name : catalog.allFilenames()) {
        // Names that lookup can't find are skipped, as checkFile would throw; the |= lets every
        // file be checked.
        if (catalog.getIndexEntry(name)) bad |= checkFile(image, platter, name, handlerList, findings).first;
    }
    return bad;
}

bool checkPlatter(const ZarnDisk& image, int platter, std::span<ZarnHandler_base* const> handlerList,
                  MessageSink& findings) {
    if (checkCatalogIndexes(image, platter, findings)) return true;
    // A bad index returns before any file check, and a platter without a catalog has no files to
    // check.
    return image.catalog.at(platter).hasCatalog() && checkCatalog(image, platter, handlerList, findings);
}

bool checkPlatterKeepingFiles(const ZarnDisk& image, int platter, std::span<ZarnHandler_base* const> handlerList,
                              MessageSink& findings, std::vector<CheckedFile>& files) {
    const Catalog& catalog = image.catalog.at(platter);
    const bool indexBad = checkCatalogIndexes(image, platter, findings);
    if (!catalog.hasCatalog()) return indexBad;
    // An index too large for the platter fails the index check and can't be read.
    if (indexBad && catalog.numIndexSectors() >= image.numSectors()) return true;
    bool bad = false;
    for (const ZarnFilename& name : catalog.allFilenames()) {
        if (!catalog.getIndexEntry(name)) continue;
        // Each file's lines are collected separately so they stay with its verdict, whether or not
        // they reach `findings`.
        CollectedMessages lines;
        CheckedFile checked{name, checkFile(image, platter, name, handlerList, lines), lines.lines()};
        // After a bad index, checkPlatter would show no file lines, so here they are kept only in
        // `files`.
        if (!indexBad) {
            for (const std::string& line : checked.lines) findings.say(line);
        }
        bad |= checked.verdict.first;
        files.push_back(std::move(checked));
    }
    return indexBad || bad;
}

bool checkPlatters(const ZarnDisk& image, std::span<const int> platters, std::span<ZarnHandler_base* const> handlerList,
                   MessageSink& findings) {
    for (int platter : platters) {
        // The first failing platter ends the loop; later platters are neither checked nor reported
        // on.
        if (checkPlatter(image, platter, handlerList, findings)) return true;
    }
    return false;
}
