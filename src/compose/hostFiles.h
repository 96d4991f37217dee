// Files between host and disk: the kinds of file, the host text of each kind
// turned into content sectors, and a cataloged file turned back into host
// text that gives back the same sectors.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "compose/CatalogBuilder.h"
#include "disk/zarnTypes.h"

class ZarnDisk;
class ZarnIndex;
class ZarnFilename;

// A host file that can't be taken, or a file that can't be given out as
// asked: one line, naming the file, for the program to print.
class HostFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be copied out as text that gives back its sectors; it
// can still be copied raw.
class TextRefused : public HostFileError {
public:
    using HostFileError::HostFileError;
};

enum class FileKind { program, data, edit, raw };

std::optional<FileKind> kindNamed(std::string_view name);
// From a host file's extension: .bas, .csv, .txt, .raw, in either case.
std::optional<FileKind> kindOfExtension(const std::filesystem::path& path);
std::string_view extensionOf(FileKind kind);
std::string_view nameOf(FileKind kind);

// A host file's bytes as the text readers take them: UTF-8 without a leading
// byte-order mark. With `latin1` each byte is the Latin-1 character of its
// value; otherwise the bytes must be UTF-8, and HostFileError names the first byte
// that is not and its line.
std::string hostText(std::string_view bytes, bool latin1, const std::string& hostName);

// The content sectors for a host file of a text kind (UTF-8 text); `name` is
// the catalog name (Latin-1), written into a program's header record and an
// EDIT file's first line. `hostName` names the host file in messages
// ("guess.bas:12: ..."). What the machine would not have taken as it stands
// but is stored all the same goes into `warnings`, when they are asked for.
struct HostWarning {
    std::string where;  // the host file and line: "guess.bas:12"
    std::string reason;
};
std::vector<Sector> contentFromText(FileKind kind, std::string_view name, std::string_view text,
                                    const std::string& hostName, std::vector<HostWarning>* warnings = nullptr);

// A raw host file as put takes it: whole sectors, the content and then the
// control record, followed by the 16 bytes of the file's catalog entry, which
// carry its catalog type and name (its start and end sectors are left zero:
// they would name places on another disk). Raw files without the entry,
// whole sectors alone, are taken too.
struct RawFile {
    FileType type = FileType::Program;
    std::vector<Sector> content;
    Sector control{};
    std::optional<std::string> name;  // Latin-1, trailing blanks dropped, as the entry carries it
};

// The bytes of the catalog entry that a raw host file carries at its end.
inline constexpr std::size_t kRawEntrySize = 16;

// The sectors of a raw host file. `as` gives the catalog type; without it the
// entry gives it, else the control record's flag must name one. The control
// record's flag is made true to the type (a type other than program and data
// keeps a program or data flag). Throws HostFileError for bytes that are not at
// least two whole sectors, with or without the entry, and for a flag that
// names no type when neither `as` nor the entry gives one.
RawFile rawFileFromBytes(std::string_view bytes, std::optional<FileType> as, const std::string& hostName);

// A cataloged file as host bytes.
struct Export {
    FileKind kind = FileKind::raw;
    std::string bytes;
    // Set when the text keeps every byte that the format reads but not the
    // bytes it leaves unused (stale bytes after a record's end).
    bool unusedBytesDropped = false;
};

// The valid file of `entry` as text of its kind (program, EDIT or data,
// verified to give back the same sectors), or with `raw` as its used sectors
// (content and control record) and its catalog entry. Throws HostFileError when the file cannot be
// exported that way; a text refusal suggests --raw.
Export exportFile(const ZarnDisk& image, int platter, const ZarnIndex& entry, bool raw);

// A host file name for a catalog name: its Latin-1 text as UTF-8, trailing
// blanks dropped; "/", "%", control characters, a leading "." and a name left
// empty written as "%" and two hexadecimal digits, so distinct names stay
// distinct and every copy is a visible file.
std::string hostNameFor(const ZarnFilename& name);
