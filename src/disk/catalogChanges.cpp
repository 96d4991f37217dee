/*
 * Edits a platter's catalog in the in-memory image: putFile appends a file after the current end,
 * scratchFiles marks entries scratched, and renameFile moves an entry to the new name's slot. Each
 * looks entries up through the Catalog by a blank-padded ZarnFilename. Each checks names, space
 * and free slots, and builds every new sector and record before it writes anything. Names arrive
 * as Latin-1 bytes, normally from catalogName, and go back to UTF-8 only for messages.
 */
#include "disk/catalogChanges.h"

#include <algorithm>

#include "disk/Catalog.h"
#include "disk/ZarnDisk.h"
#include "disk/ZarnFilename.h"
#include "disk/ZarnIndex.h"
#include "disk/contentNames.h"
#include "support/format.h"
#include "support/textutil.h"

namespace {

std::string shown(std::string_view latin1) { return latin1ToUtf8(latin1); }

// The valid or scratched entry that lookup finds under the name, or none.
std::optional<ZarnIndex> entryNamed(const Catalog& catalog, std::string_view latin1) {
    // fromBytes pads the name to 8 bytes, so a name longer than 8 bytes throws
    // std::invalid_argument here rather than CatalogRefusal.
    return catalog.getIndexEntryByName(ZarnFilename::fromBytes(latin1));
}

Sector copyOf(SectorView view) {
    Sector sector;
    // The bytes are copied so that the sector can be edited without touching the image.
    std::ranges::copy(view, sector.begin());
    return sector;
}

[[noreturn]] void indexFull(const Catalog& catalog, std::string_view latin1) {
    throw CatalogRefusal(sfmt("the catalog index is full: its %d index sectors hold no free slot for %s",
                              catalog.numIndexSectors(), shown(latin1)));
}

// The first sector of a file with its name put where its content repeats it
// (a program's header record, an EDIT file's first line); none when the
// content holds no name.
std::optional<Sector> renamedFirstSector(SectorView first, FileType type, std::string_view latin1) {
    Sector sector = copyOf(first);
    if (type == FileType::Data) {
        // When setEditFileName reports that the sector holds no name line, nothing is returned and
        // the file's first sector stays as it is.
        if (!setEditFileName(sector, latin1)) return std::nullopt;
    } else {
        // A program's first sector is renamed only when its first byte marks a header record.
        if (!isProgramHeaderRecord(sector[0])) return std::nullopt;
        setProgramHeaderName(sector, latin1);
    }
    return sector;
}

}  // namespace

std::string catalogName(std::string_view typed) {
    const std::optional<std::string> latin1 = utf8ToLatin1(typed);
    if (!latin1) throw CatalogRefusal("the name " + shownText(typed) + " holds a character outside Latin-1");
    // A name of blanks alone is refused like an empty one, since trailing blanks are removed below
    // and would leave nothing.
    if (latin1->empty() || latin1->find_first_not_of(' ') == std::string::npos) {
        throw CatalogRefusal("a file name needs at least one character");
    }
    // Length is counted in characters of the typed text, which matches the Latin-1 byte count once
    // conversion has succeeded; for example, "ÄBCDEFGH" is 8 characters and 9 UTF-8 bytes, and it
    // passes.
    if (utf8Length(typed) > 8) throw CatalogRefusal("the name " + shownText(typed) + " is longer than 8 characters");
    for (char c : *latin1) {
        if (isControlCharacter(static_cast<Byte>(c))) {
            throw CatalogRefusal("the name " + shownText(typed) + " holds a control character");
        }
    }
    std::string name = *latin1;
    // The disk blank-fills names, so trailing blanks are dropped. find_last_not_of cannot return
    // npos here, because an all-blank name was refused above.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

ZarnIndex validEntry(const Catalog& catalog, std::string_view latin1) {
    const std::optional<ZarnIndex> entry = entryNamed(catalog, latin1);
    if (!entry) throw CatalogRefusal(shown(latin1) + ": no such file");
    // The lookup also finds scratched entries, so they are told apart here.
    if (entry->stateByte() != IndexRecord::kValid) throw CatalogRefusal(shown(latin1) + ": the file is scratched");
    return *entry;
}

Placement putFile(ZarnDisk& image, int platter, const PutRequest& request) {
    Catalog& catalog = image.catalog.at(static_cast<std::size_t>(platter));
    const IndexStyle style = catalog.style();
    const std::optional<ZarnIndex> existing = entryNamed(catalog, request.name);
    // With replace set, an existing entry in either state is overwritten in its own slot.
    if (existing && !request.replace) {
        throw CatalogRefusal(shown(request.name) + (existing->stateByte() == IndexRecord::kScratched
                                                        ? ": a scratched file of this name is in the catalog; "
                                                          "--replace files the new one in its place"
                                                        : ": the file is already in the catalog; --replace replaces it"));
    }

    // One sector is added for the control record: 3 content sectors and 2 free sectors need 6.
    const int needed = static_cast<int>(request.content.size()) + request.freeSectors + 1;
    // The file starts after the current end, but never inside the index sectors; for example, a
    // current end of -1 with N 4 gives start 4.
    const int start = std::max(catalog.currentEnd() + 1, catalog.numIndexSectors());
    const int last = catalog.endCatalogArea();
    // When the area is used up, last - start + 1 can be negative; it is clamped so that the
    // message reports 0 free sectors.
    const int available = std::max(0, last - start + 1);
    if (needed > available) {
        throw CatalogRefusal(sfmt("%s needs %d sectors, but only %d are free after the catalog's current end "
                                  "(sectors %d to %d)",
                                  shown(request.name), needed, available, start, last));
    }
    // A replaced file keeps its entry number. A new file asks the catalog for a free slot for its
    // name.
    const std::optional<int> slot =
        existing ? std::optional<int>(existing->entryNumber()) : catalog.freeSlotFor(ZarnFilename::fromBytes(request.name));
    if (!slot) indexFull(catalog, request.name);
    // end is the control record's sector: start 4 and needed 6 give end 9.
    const Placement placed{start, start + needed - 1, *slot};

    // Every sector and record is made before the first one is stored.
    std::vector<Sector> sectors = request.content;
    // The free sectors are zero-filled and lie between the content and the control record.
    sectors.resize(sectors.size() + static_cast<std::size_t>(request.freeSectors), Sector{});
    // used counts the content plus the control sector itself, but not the free sectors.
    const ControlRecord control{ControlRecord::flagFor(request.type), static_cast<unsigned>(request.content.size() + 1)};
    Sector controlSector = control.encode(style);
    if (request.control) {
        // A raw control record keeps its own bytes but for the used count.
        controlSector = *request.control;
        // Only the used count is overwritten, in the platter's width; the raw record's flag byte
        // and other bytes stay as given.
        control.encodeUsedInto(controlSector, style);
        if (!request.content.empty()) {
            if (auto renamed = renamedFirstSector(sectors.front(), request.type, request.name)) sectors.front() = *renamed;
        }
    }
    sectors.push_back(controlSector);
    // encode throws std::out_of_range for a sector number too wide for the style. It runs before
    // any write, so the image is untouched then.
    const auto record = IndexRecord{.state = IndexRecord::kValid,
                                    .type = static_cast<Byte>(request.type),
                                    .start = placed.start,
                                    .end = placed.end,
                                    .name = request.name}
                            .encode(style);

    // The sectors are written first, then the entry, then the current end. A replaced file's old
    // sectors are not cleared.
    for (std::size_t i = 0; i < sectors.size(); ++i) image.setRawSector(platter, start + static_cast<int>(i), sectors[i]);
    catalog.setIndexEntry(placed.entry, record);
    catalog.setCurrentEnd(placed.end);
    return placed;
}

void scratchFiles(ZarnDisk& image, int platter, const std::vector<std::string>& names) {
    Catalog& catalog = image.catalog.at(static_cast<std::size_t>(platter));
    std::vector<ZarnIndex> entries;
    // All names are resolved before any entry changes, so one missing or scratched name refuses
    // the whole list.
    for (const std::string& name : names) entries.push_back(validEntry(catalog, name));
    for (const ZarnIndex& entry : entries) {
        // The entry is read again by number rather than taken from the copy, so a name listed
        // twice still ends scratched.
        std::array<Byte, 16> bytes = catalog.getIndexEntryByNumber(entry.entryNumber())->asBytes();
        // Only the state byte changes. Type, extent and name stay, and the file's sectors are
        // untouched.
        bytes[0] = IndexRecord::kScratched;
        catalog.setIndexEntry(entry.entryNumber(), bytes);
    }
}

int renameFile(ZarnDisk& image, int platter, const std::string& from, const std::string& to) {
    Catalog& catalog = image.catalog.at(static_cast<std::size_t>(platter));
    const ZarnIndex entry = validEntry(catalog, from);
    // A scratched entry also blocks the new name; rename has no replace option.
    if (const std::optional<ZarnIndex> taken = entryNamed(catalog, to)) {
        throw CatalogRefusal(shown(to) + (taken->stateByte() == IndexRecord::kScratched
                                              ? ": a scratched file of this name is in the catalog"
                                              : ": the name is already in the catalog"));
    }

    // The old slot is left so that no search ends early: a search walks a
    // bucket's slots in order and stops at the first empty one. An emptied
    // old slot may take the new name itself.
    const int number = entry.entryNumber();
    // The next slot is checked only within the same index sector, so the last slot of a sector is
    // always marked invalid rather than emptied.
    const bool nextIsEmpty = Catalog::entrySlot(number) < Catalog::kSlotsPerSector - 1 &&
                             catalog.getIndexEntryByNumber(number + 1)->stateByte() == IndexRecord::kEmpty;
    const std::optional<int> slot =
        catalog.freeSlotFor(ZarnFilename::fromBytes(to), nextIsEmpty ? std::optional<int>(number) : std::nullopt);
    if (!slot) indexFull(catalog, to);

    std::array<Byte, 16> old = entry.asBytes();
    if (nextIsEmpty) {
        // Emptying zeroes all 16 bytes, not just the state byte.
        old.fill(0);
    } else {
        old[0] = IndexRecord::kInvalid;
    }
    std::array<Byte, 16> renamed = entry.asBytes();
    const std::string padded = padName(to);
    // The copy keeps its state, type and extent; only bytes 8 to 15 take the blank-padded new
    // name.
    std::ranges::copy(padded, renamed.begin() + IndexRecord::kNameOffset);
    std::optional<Sector> first;
    const std::string type = entry.getFileType();
    if (entry.fileExtentIsPlausible() && type != "?") {
        // A P' file is handled as a program here, so its header record is renamed too.
        const FileType fileType = type == "D " ? FileType::Data : FileType::Program;
        first = renamedFirstSector(image.getRawSector(platter, entry.getFileStart()), fileType, to);
    }

    // The old slot is written before the new one, so when both numbers are the same, the renamed
    // entry is what remains.
    catalog.setIndexEntry(number, old);
    catalog.setIndexEntry(*slot, renamed);
    // The renamed first sector is written last, after the entry is already in its new slot.
    if (first) image.setRawSector(platter, entry.getFileStart(), *first);
    return *slot;
}
