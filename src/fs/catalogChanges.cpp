/*
 * Carries out the catalog changes behind put, rm and mv on one platter of an image in memory, and
 * leaves saving to the caller. putFile lays a file's sectors and control record after the
 * catalog's current end, files its index record and advances the current end. scratchFiles sets
 * the state byte of each named entry. renameFile empties or invalidates the entry's old slot and
 * files it again under the new name. A rename, or a put with a raw control record, also rewrites
 * the name inside the file's first sector where that sector holds one.
 */
#include "fs/catalogChanges.h"

#include <algorithm>

#include "disk/ZarnDisk.h"
#include "disk/ZarnFilename.h"
#include "disk/ZarnIndex.h"
#include "support/textutil.h"
#include "fs/ImageAccess.h"
#include "handlers/programRecord.h"
#include "handlers/zarnHandler_edit.h"

namespace {

IndexStyle styleOf(const Catalog& catalog) { return static_cast<IndexStyle>(catalog.getIndexType()); }

std::string shown(std::string_view latin1) { return latin1ToUtf8(latin1); }

// The valid or scratched entry that lookup finds under the name, or none.
std::optional<ZarnIndex> entryNamed(const Catalog& catalog, std::string_view latin1) {
    return catalog.getIndexEntryByName(ZarnFilename::fromBytes(latin1));
}

Sector copyOf(SectorView view) {
    Sector sector;
    std::copy(view.begin(), view.end(), sector.begin());
    return sector;
}

void putEntry(Catalog& catalog, int entry, std::span<const Byte> bytes) { catalog.setIndexEntry(entry, bytes); }

// The name in a program's header record or an EDIT file's first line, where
// the file's first sector holds one.
void nameInContent(ZarnDisk& image, int platter, int first, bool program, std::string_view latin1) {
    Sector sector = copyOf(image.getRawSector(platter, first));
    std::size_t at = 0;
    if (program) {
        // A program's first sector must have the header bit set and the data bit clear; any other
        // combination leaves it unchanged, and the name starts at byte 1.
        if ((sector[0] & (kDataBit | kHeaderBit)) != kHeaderBit) return;
        at = 1;
    } else {
        // For an EDIT file, the form that getFilename finds picks the name's offset; a form other
        // than the two known ones leaves the sector unchanged.
        const std::string form = ZarnHandler_edit::getFilename(image.getRawSector(platter, first)).second;
        if (form == "type1") {
            at = 13;
        } else if (form == "type2") {
            at = 11;
        } else {
            return;
        }
    }
    const std::string padded = padName(latin1);
    std::copy(padded.begin(), padded.end(), sector.begin() + static_cast<std::ptrdiff_t>(at));
    image.setRawSector(platter, first, sector);
}

}  // namespace

// Throws for an absent name and for a scratched one alike, so a caller only ever gets a valid
// entry.
ZarnIndex validEntry(const Catalog& catalog, std::string_view latin1) {
    const std::optional<ZarnIndex> entry = entryNamed(catalog, latin1);
    if (!entry) throw FsError(shown(latin1) + ": no such file");
    if (entry->stateByte() != ZarnIndex::kValid) throw FsError(shown(latin1) + ": the file is scratched");
    return *entry;
}

std::string catalogName(std::string_view typed) {
    const std::optional<std::string> latin1 = utf8ToLatin1(typed);
    if (!latin1) throw FsError("the name " + shownText(typed) + " holds a character outside Latin-1");
    // Checks run in this order: Latin-1 first, then a name that is not blank, at most 8 characters
    // counted in the typed UTF-8, and no control character.
    if (latin1->empty() || latin1->find_first_not_of(' ') == std::string::npos) {
        throw FsError("a file name needs at least one character");
    }
    if (utf8Length(typed) > 8) throw FsError("the name " + shownText(typed) + " is longer than 8 characters");
    for (char c : *latin1) {
        if (isControlCharacter(static_cast<Byte>(c))) {
            throw FsError("the name " + shownText(typed) + " holds a control character");
        }
    }
    std::string name = *latin1;
    // Only trailing blanks go, so "  AB  " becomes "  AB"; the blank-only case was refused above,
    // so find_last_not_of always finds a character.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

Placement putFile(ZarnDisk& image, int platter, const PutRequest& request) {
    Catalog& catalog = image.catalog.at(static_cast<std::size_t>(platter));
    const ZarnFilename name = ZarnFilename::fromBytes(request.name);
    const std::optional<ZarnIndex> existing = entryNamed(catalog, request.name);
    // Any entry of the name, valid or scratched, blocks the put unless replace is asked.
    if (existing && !request.replace) {
        throw FsError(shown(request.name) + (existing->stateByte() == ZarnIndex::kScratched
                                                 ? ": a scratched file of this name is in the catalog; --replace "
                                                   "files the new one in its place"
                                                 : ": the file is already in the catalog; --replace replaces it"));
    }

    // Content sectors, spare sectors and the control record: 3 content sectors with --free 2 need
    // 6.
    const int needed = static_cast<int>(request.content.size()) + request.freeSectors + 1;
    // The file starts after the current end but never inside the index sectors; a current end of
    // 100 with 24 index sectors gives start 101.
    const int start = std::max(catalog.currentEnd() + 1, catalog.numIndexSectors());
    const int last = catalog.endCatalogArea();
    // With start 101 and an area ending at 1023, 923 sectors are free; an end before start gives
    // 0, not a negative count.
    const int available = std::max(0, last - start + 1);
    if (needed > available) {
        throw FsError(sfmt("%s needs %d sectors, but only %d are free after the catalog's current end (sectors %d "
                           "to %d)",
                           shown(request.name).c_str(), needed, available, start, last));
    }

    std::optional<int> slot;
    if (existing) {
        // A replacement keeps the old entry's slot; the old file's sectors stay where they are,
        // and the new copy goes after the current end.
        slot = existing->entryNumber();
    } else {
        slot = catalog.freeSlotFor(name);
        if (!slot) {
            throw FsError(sfmt("the catalog index is full: its %d index sectors hold no free slot for %s",
                               catalog.numIndexSectors(), shown(request.name).c_str()));
        }
    }

    const IndexStyle style = styleOf(catalog);
    Placement placed{start, start + needed - 1, *slot};
    for (std::size_t i = 0; i < request.content.size(); ++i) {
        image.setRawSector(platter, start + static_cast<int>(i), request.content[i]);
    }
    // The spare sectors between the content and the control record are zeroed.
    for (int s = start + static_cast<int>(request.content.size()); s < placed.end; ++s) {
        image.setRawSector(platter, s, Sector{});
    }
    const Byte flag = request.type == FileType::Data ? ZarnIndex::kDataTrailer : ZarnIndex::kProgramTrailer;
    // The used count takes in the control record, so 3 content sectors give 4.
    const auto used = static_cast<unsigned>(request.content.size() + 1);
    Sector control = controlRecordSector(flag, used, style);
    if (request.control) {
        // A raw control record keeps its own bytes but for the used count.
        Sector given = *request.control;
        // The used count starts at byte 1 and is 3 bytes wide in the TriByte style, 2 otherwise;
        // only those bytes of the given record take the computed count.
        const std::size_t width = style == IndexStyle::TriByte ? 3 : 2;
        std::copy_n(control.begin() + 1, width, given.begin() + 1);
        control = given;
    }
    image.setRawSector(platter, placed.end, control);
    // Only a put that brought its own control record has its first sector's name rewritten, and
    // only when it has content.
    if (request.control && !request.content.empty()) {
        nameInContent(image, platter, placed.start, request.type != FileType::Data, request.name);
    }

    const auto record = indexRecordBytes(style, IndexRecord{.state = ZarnIndex::kValid,
                                                            .type = static_cast<Byte>(request.type),
                                                            .start = placed.start,
                                                            .end = placed.end,
                                                            .name = request.name});
    if (existing) {
        putEntry(catalog, *slot, record);
    } else {
        catalog.addIndexEntry(ZarnIndex(image, platter, *slot, record));
    }
    // The current end moves to the control record, so the next put starts after this file.
    catalog.setCurrentEnd(placed.end);
    return placed;
}

void scratchFiles(ZarnDisk& image, int platter, const std::vector<std::string>& names) {
    Catalog& catalog = image.catalog.at(static_cast<std::size_t>(platter));
    std::vector<ZarnIndex> entries;
    // Every name is checked before any entry changes, so one absent or scratched name leaves the
    // catalog as it was.
    for (const std::string& name : names) entries.push_back(validEntry(catalog, name));
    for (const ZarnIndex& entry : entries) {
        // The entry is read again by number, so a name given twice is simply marked again; only
        // the state byte changes, keeping type, extent and name.
        std::array<Byte, 16> bytes = catalog.getIndexEntryByNumber(entry.entryNumber())->asBytes();
        bytes[0] = ZarnIndex::kScratched;
        putEntry(catalog, entry.entryNumber(), bytes);
    }
}

void renameFile(ZarnDisk& image, int platter, const std::string& from, const std::string& to) {
    Catalog& catalog = image.catalog.at(static_cast<std::size_t>(platter));
    const ZarnIndex entry = validEntry(catalog, from);
    // Any entry under the new name, even a scratched one, refuses the rename.
    if (const std::optional<ZarnIndex> taken = entryNamed(catalog, to)) {
        throw FsError(shown(to) + (taken->stateByte() == ZarnIndex::kScratched
                                       ? ": a scratched file of this name is in the catalog"
                                       : ": the name is already in the catalog"));
    }

    // Leave the old slot so that no search ends early: a search walks a bucket's
    // slots in order and stops at the first empty one.
    const int number = entry.entryNumber();
    // The slot may go empty only when the next slot of its sector is empty too, so that no search
    // is cut short there; a sector's last slot, or one followed by a used slot, is marked invalid
    // instead.
    const bool nextIsEmpty = Catalog::entrySlot(number) < Catalog::kSlotsPerSector - 1 &&
                             catalog.getIndexEntryByNumber(number + 1)->stateByte() == ZarnIndex::kEmpty;
    std::array<Byte, 16> old = entry.asBytes();
    if (nextIsEmpty) {
        old.fill(0);
    } else {
        old[0] = ZarnIndex::kInvalid;
    }
    putEntry(catalog, number, old);

    std::array<Byte, 16> renamed = entry.asBytes();
    const std::string padded = padName(to);
    std::copy(padded.begin(), padded.end(), renamed.begin() + 8);
    const std::optional<int> slot = catalog.freeSlotFor(ZarnFilename::fromBytes(to));
    if (!slot) {
        throw FsError(sfmt("the catalog index is full: its %d index sectors hold no free slot for %s",
                           catalog.numIndexSectors(), shown(to).c_str()));
    }
    catalog.addIndexEntry(ZarnIndex(image, platter, *slot, renamed));
    const std::string type = entry.getFileType();
    // The name inside the file is rewritten only when the entry's extent is plausible and its type
    // known; every type but data ("D ") counts as a program.
    if (entry.fileExtentIsPlausible() && type != "?") nameInContent(image, platter, entry.getFileStart(), type != "D ", to);
}
