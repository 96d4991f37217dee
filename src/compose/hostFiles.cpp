/*
 * Moves files between the disk image's sector form and host files: it picks a text kind by name or
 * extension, decodes host text, builds sectors from program, data or EDIT text, and splits raw
 * dumps into content, control record and catalog entry. exportFile either dumps the sectors raw or
 * tries each candidate text kind in order. textOf renders one kind, then reads the text back
 * through contentFromText, or takes the program source's own readBack, and compares the result
 * sector by sector with usedBytes, which zeroes what each format leaves unused. Text that gives
 * back every byte wins over text that reproduces only the used bytes.
 */
#include "compose/hostFiles.h"

#include <algorithm>
#include <array>

#include "compose/DataCsv.h"
#include "compose/EditText.h"
#include "compose/basicTokenizer.h"
#include "disk/ZarnDisk.h"
#include "disk/ZarnIndex.h"
#include "support/textutil.h"
#include "handlers/handlerChoice.h"
#include "handlers/handlerList.h"
#include "disk/programRecord.h"
#include "handlers/zarnHandler_edit.h"

namespace {

struct KindName {
    FileKind kind;
    std::string_view name;
    std::string_view extension;
};
// kindEntry dereferences its find result unchecked, so each FileKind passed to extensionOf or
// nameOf needs a row here.
constexpr KindName kKinds[] = {
    {FileKind::program, "program", ".bas"},
    {FileKind::data, "data", ".csv"},
    {FileKind::edit, "edit", ".txt"},
    {FileKind::raw, "raw", ".raw"},
};

const KindName& kindEntry(FileKind kind) {
    return *std::ranges::find(kKinds, kind, &KindName::kind);
}

// Each line gets its own line feed, so a non-empty list gives text ending in '\n' and an empty
// list gives an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text.append(line).append(1, '\n');
    return text;
}

// A copy of a sector with the bytes that the kind's format leaves unused set
// to zero: what comes after a record's terminator or after the end of an
// EDIT file's text, and the rest of a header or trailer sector.
Sector usedBytes(FileKind kind, SectorView sector, std::size_t position) {
    Sector kept{};
    std::size_t keep = kSectorSize;  // bytes kept from the start
    if (kind == FileKind::program) {
        // Only the first sector, with the header bit set and the data bit clear, counts as the
        // header; its first 10 bytes are kept.
        const bool header = position == 0 && (sector[0] & (kDataBit | kHeaderBit)) == kHeaderBit;
        if (header) {
            keep = 10;
        } else {
            // The trailer bit picks which terminator ends the record's text; the terminator itself
            // is kept. A terminator at index 40 keeps 41 bytes, and with none found the whole
            // sector is kept.
            const Byte terminator = (sector[0] & kTrailerBit) != 0 ? kTrailerTerminator : kBodyTerminator;
            const auto end = std::find(sector.begin() + 1, sector.end(), terminator);
            if (end != sector.end()) keep = static_cast<std::size_t>(end - sector.begin()) + 1;
        }
    } else if ((sector[0] & 0xA0) == 0xA0) {
        keep = 1;  // the end-of-data marker or the EDIT trailer
    } else if (kind == FileKind::data) {
        // The walk starts at byte 2. A 0x08 byte spans 9 bytes; any other byte spans itself plus
        // its low 7 bits as a count, so 0x85 at byte 2 moves to byte 8. Bytes are kept through the
        // 0xFD, or all of them if the walk runs off the sector first.
        std::size_t cp = 2;
        while (cp < kSectorSize && sector[cp] != 0xFD) cp += sector[cp] == 0x08 ? 9 : 1 + (sector[cp] & 0x7F);
        if (cp < kSectorSize) keep = cp + 1;
    } else if (kind == FileKind::edit) {
        // The EDIT case zeroes in place rather than cutting at a length, because bytes at fixed
        // offsets past the end still matter.
        std::copy(sector.begin(), sector.end(), kept.begin());
        kept[255] = 0;
        // After the end byte, only the string marks and the sector's 0xFD count.
        const auto end = std::find(kept.begin() + 3, kept.begin() + 254, 0x03);
        // If no 0x03 lies in bytes 3 to 253, the loop starts at 254 and nothing is zeroed.
        for (auto at = end == kept.begin() + 254 ? end : end + 1; at < kept.begin() + 254; ++at) {
            const auto offset = at - kept.begin();
            if (offset != 65 && offset != 128 && offset != 191) *at = 0;
        }
        return kept;
    }
    std::copy_n(sector.begin(), keep, kept.begin());
    return kept;
}

TextRefused contentFailure(const std::string& name, const std::string& reason) {
    return TextRefused(name + ": " + reason);
}

// The content as text of `kind`, verified to give back the same sectors.
// Throws TextRefused when it cannot be written so.
Export textOf(FileKind kind, const SectorList& content, int start, const std::string& latin1Name,
              const std::string& shown) {
    Export result;
    result.kind = kind;
    // What the text gives back, where that follows without reading it again.
    std::optional<std::vector<Sector>> readBack;
    // Only CsvExportError is turned into a refusal here; other exceptions from the renderers
    // propagate to the caller.
    try {
        if (kind == FileKind::program) {
            // The stored name is Latin-1 and programFileSource takes it as UTF-8, so it is
            // converted first.
            ProgramSource program = programFileSource(content, start, latin1ToUtf8(latin1Name));
            result.bytes = std::move(program.text);
            readBack = std::move(program.readBack);
        } else if (kind == FileKind::data) {
            result.bytes = csvFromDataFile(content, start);
        } else {
            std::vector<std::string> lines;
            lines = ZarnHandler_edit().listBlocks(content, Options{});
            result.bytes = joinLines(lines);
        }
    } catch (const CsvExportError& refused) {
        throw contentFailure(shown, refused.what());
    }

    // The text must give back the very sectors it came from.
    std::vector<Sector> again;
    try {
        // A program source that already knows its records skips the second parse; otherwise the
        // text goes through the same path an import would take, and a refusal there becomes a
        // TextRefused.
        again = readBack ? std::move(*readBack) : contentFromText(kind, latin1Name, result.bytes, shown);
    } catch (const HostFileError& refused) {
        throw contentFailure(shown, std::string("its text cannot be stored again (") + refused.what() + ")");
    }
    bool unusedDiffer = false;
    // The overlapping sectors are compared first, so a differing sector is reported before a
    // difference in count.
    for (std::size_t i = 0; i < std::min(again.size(), content.size()); ++i) {
        if (usedBytes(kind, again[i], i) != usedBytes(kind, content[i], i)) {
            throw contentFailure(shown, sfmt("its %s text would not give back the same bytes in sector %d",
                                             std::string(nameOf(kind)).c_str(), start + static_cast<int>(i)));
        }
        // This records sectors whose used bytes agree but whose unused bytes differ; such text is
        // kept only as a fallback.
        unusedDiffer |= !std::equal(again[i].begin(), again[i].end(), content[i].begin());
    }
    if (again.size() != content.size()) {
        throw contentFailure(shown, sfmt("its %s text would give back %zu sectors instead of %zu",
                                         std::string(nameOf(kind)).c_str(), again.size(), content.size()));
    }
    result.unusedBytesDropped = unusedDiffer;
    return result;
}

}  // namespace

// Matches the kind names exactly and case-sensitively.
std::optional<FileKind> kindNamed(std::string_view name) {
    for (const KindName& kind : kKinds) {
        if (kind.name == name) return kind.kind;
    }
    return std::nullopt;
}

std::optional<FileKind> kindOfExtension(const std::filesystem::path& path) {
    // The extension includes its dot and is lowercased, so "X.BAS" gives program; a path without
    // an extension gives an empty string, which matches no row.
    const std::string extension = asciiLowercase(path.extension().string());
    for (const KindName& kind : kKinds) {
        if (kind.extension == extension) return kind.kind;
    }
    return std::nullopt;
}

std::string_view extensionOf(FileKind kind) { return kindEntry(kind).extension; }
std::string_view nameOf(FileKind kind) { return kindEntry(kind).name; }

std::string hostText(std::string_view bytes, bool latin1, const std::string& hostName) {
    // Latin-1 input is converted byte for byte, with no byte-order mark removed or UTF-8 check
    // made.
    if (latin1) return latin1ToUtf8(bytes);
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    if (const std::optional<std::size_t> bad = firstInvalidUtf8(bytes)) {
        const auto line = std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*bad), '\n') + 1;
        throw HostFileError(sfmt("%s: not UTF-8: byte 0x%02X at line %td; --latin1 reads the file as Latin-1",
                           hostName.c_str(), static_cast<Byte>(bytes[*bad]), line));
    }
    return std::string(bytes);
}

std::vector<Sector> contentFromText(FileKind kind, std::string_view name, std::string_view text,
                                    const std::string& hostName, std::vector<HostWarning>* warnings) {
    try {
        switch (kind) {
            case FileKind::program: {
                // Program warnings are relabelled "host:line"; when `warnings` is null they are
                // dropped.
                TokenizedProgram program = tokenizeSource(latin1ToUtf8(name), text);
                for (SourceWarning& warning : program.warnings) {
                    if (warnings) warnings->push_back({sfmt("%s:%zu", hostName.c_str(), warning.sourceLine),
                                                       std::move(warning.reason)});
                }
                return std::move(program.records);
            }
            case FileKind::data:
                return dataFileFromCsv(text);
            case FileKind::edit:
                return editFileFromText(name, text);
            case FileKind::raw:
                break;
        }
    } catch (const BasicSourceError& refused) {
        // A source line of 0 means the error concerns no line, so no line number is printed.
        if (refused.sourceLine() == 0) throw HostFileError(hostName + ": " + refused.reason());
        throw HostFileError(sfmt("%s:%zu: %s", hostName.c_str(), refused.sourceLine(), refused.reason().c_str()));
    } catch (const CsvValueError& refused) {
        throw HostFileError(sfmt("%s:%zu: column %zu: %s", hostName.c_str(), refused.row(), refused.column(), refused.what()));
    } catch (const EditTextError& refused) {
        throw HostFileError(sfmt("%s:%zu: %s", hostName.c_str(), refused.line(), refused.what()));
    }
    // Only the raw kind reaches this point, by breaking out of the switch.
    throw std::logic_error("contentFromText: a raw file has no text");
}

RawFile rawFileFromBytes(std::string_view bytes, std::optional<FileType> as, const std::string& hostName) {
    // The bytes past the last whole sector must be empty or exactly one catalog entry, and at
    // least two whole sectors must remain. Three sectors plus an entry splits into two content
    // sectors and a control record.
    const std::size_t entrySize = bytes.size() % kSectorSize;
    if ((entrySize != 0 && entrySize != kRawEntrySize) || bytes.size() - entrySize < 2 * kSectorSize) {
        throw HostFileError(hostName + ": a raw file is whole 256-byte sectors, at least two (content and control record), "
                                 "and the 16 bytes of its catalog entry");
    }
    RawFile raw;
    // The bound stops at the last whole sector, so the trailing entry bytes are not read as a
    // sector.
    for (std::size_t at = 0; at + kSectorSize <= bytes.size(); at += kSectorSize) {
        Sector sector;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kSectorSize, sector.begin());
        raw.content.push_back(sector);
    }
    raw.control = raw.content.back();
    raw.content.pop_back();
    std::optional<FileType> carried;
    if (entrySize == kRawEntrySize) {
        const std::string_view entry = bytes.substr(bytes.size() - kRawEntrySize);
        const auto type = static_cast<Byte>(entry[1]);
        // An unknown type byte is refused only without --as; with it the byte is still carried,
        // but --as takes precedence below.
        if (type != static_cast<Byte>(FileType::Program) && type != static_cast<Byte>(FileType::Program2) &&
            type != static_cast<Byte>(FileType::Data) && !as) {
            // The catalog would hold an entry that its check refuses.
            throw HostFileError(sfmt("%s: its catalog entry names no file type the catalog knows (0x%02X); "
                                     "give --as program or data",
                                     hostName.c_str(), type));
        }
        carried = static_cast<FileType>(type);
        std::string name(entry.substr(8));
        // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the name
        // becomes empty.
        name.erase(name.find_last_not_of(' ') + 1);
        raw.name = name;
    }
    const Byte flag = raw.control[0] & 0xF0;
    const bool knownFlag = flag == ControlRecord::kProgramFlag || flag == ControlRecord::kDataFlag;
    // The type comes from --as first, then from the carried entry, and only then from the control
    // record's flag.
    if (as || carried) {
        raw.type = as ? *as : *carried;
    } else if (knownFlag) {
        raw.type = flag == ControlRecord::kProgramFlag ? FileType::Program : FileType::Data;
    } else {
        throw HostFileError(hostName + ": its control record names no file type; give --as program or data");
    }
    // The flag of the control record follows the catalog type; the types that
    // are neither program nor data take either flag.
    Byte wanted = ControlRecord::kProgramFlag;
    if (raw.type == FileType::Data) {
        wanted = ControlRecord::kDataFlag;
    } else if (raw.type != FileType::Program && knownFlag) {
        wanted = flag;
    }
    // Only the high nibble is replaced; the low nibble of byte 0 is kept.
    raw.control[0] = static_cast<Byte>((raw.control[0] & 0x0F) | wanted);
    return raw;
}

Export exportFile(const ZarnDisk& image, int platter, const ZarnIndex& entry, bool raw) {
    const ZarnFilename name = entry.getFilename();
    const std::string shown = name.asStr();
    const std::optional<SectorList> sectors = entry.fileContent();
    // A file without a plausible control record cannot be exported either raw or as text.
    if (!sectors) throw HostFileError(shown + ": the file has no plausible control record");
    const SectorList& content = *sectors;
    const int start = entry.getFileStart();

    if (raw) {
        Export result;
        // Appended a block at a time: a range of bytes (not chars) is appended one byte after another.
        const auto append = [&](std::span<const Byte> bytes) {
            result.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        };
        result.bytes.reserve((content.size() + 1) * kSectorSize + kRawEntrySize);
        for (SectorView sector : content) append(sector);
        // The raw dump is the content, then the sector at the file's end, then the catalog entry,
        // which is the layout rawFileFromBytes splits.
        append(image.getRawSector(platter, entry.getFileEnd()));
        std::array<Byte, kRawEntrySize> carried = entry.asBytes();
        // Bytes 2 to 7 of the carried entry are zeroed in the dump.
        std::fill(carried.begin() + 2, carried.begin() + 8, Byte{0});
        append(carried);
        return result;
    }

    // The kinds the file may be written as, the one its check finds first: a
    // data file can pass the EDIT check without its EDIT text giving it back,
    // or giving back only the bytes an EDIT file uses.
    std::vector<FileKind> kinds;
    const std::string type = entry.getFileType();
    if (type == "P ") {
        kinds = {FileKind::program};
    } else if (type == "D ") {
        Options opts;
        opts.sector = start;
        const HandlerList handlers;
        // EDIT is tried before data only when the handler that passes first without errors is the
        // edit one.
        const std::optional<HandlerFit> fit = fittingHandler(content, opts, FitTest::noErrors, "D ", handlers);
        if (fit && fit->handler->name() == "edit") kinds.push_back(FileKind::edit);
        kinds.push_back(FileKind::data);
    } else {
        throw contentFailure(shown, "a file of type " + entry.getFileTypeNumber() + " has no text form");
    }

    const std::string latin1Name = name.latin1();
    // Text that gives back every byte wins over text that leaves some out.
    std::optional<Export> leavesBytesOut;
    std::optional<TextRefused> firstRefusal;
    for (FileKind kind : kinds) {
        try {
            Export text = textOf(kind, content, start, latin1Name, shown);
            // The first kind whose text gives back every byte is returned at once.
            if (!text.unusedBytesDropped) return text;
            if (!leavesBytesOut) leavesBytesOut = std::move(text);
        } catch (const TextRefused& refused) {
            if (!firstRefusal) firstRefusal = refused;
        }
    }
    if (leavesBytesOut) return *leavesBytesOut;
    // Every kind was tried and none returned or was kept, so each was refused and a first refusal
    // is held.
    throw *firstRefusal;
}

std::string hostNameFor(const ZarnFilename& name) {
    const std::string bytes = name.latin1();
    // An empty name becomes "%20", so the host file name is never empty.
    if (bytes.empty()) return "%20";
    std::string host;
    for (char c : bytes) {
        const auto b = static_cast<Byte>(c);
        // A leading "." would hide the file (and "." or ".." name a folder).
        if (isControlCharacter(b) || c == '/' || c == '%' || (c == '.' && host.empty())) {
            host += sfmt("%%%02X", b);
        } else {
            host += latin1ToUtf8(std::string_view(&c, 1));
        }
    }
    return host;
}
