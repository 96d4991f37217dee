/*
 * Runs the zarnfs command line. runCommandLine answers help, version and request errors itself.
 * Otherwise it parses the words against the chosen command's option table and calls its run
 * function, and refusals surface as one "zarnfs: " line on standard error with status 1. new
 * writes a blank image whole. put turns a host file into sectors; put, rm and mv then pass through
 * changeCatalog, which locks and reads the image, checks its catalog, makes the change and saves.
 * compact follows the same steps itself, while get and df open the image only for reading. Host
 * files are read up to a size limit and written either by an atomic replacement or as new files
 * made inside their folder.
 */
#include "fs/zarnfs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <system_error>

#include "compose/basicTokenizer.h"
#include "disk/ZarnDisk.h"
#include "disk/ZarnIndex.h"
#include "support/FileDescriptor.h"
#include "disk/catalogSpace.h"
#include "support/commandOptions.h"
#include "support/fileWriting.h"
#include "support/printer.h"
#include "support/textutil.h"
#include "fs/ImageAccess.h"
#include "fs/blankImage.h"
#include "disk/catalogChanges.h"
#include "compose/hostFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVersion = "zarnfs 1.0";

using Arguments = ParsedOptions;

// A command's help entry joined with its option table and the function that runs it; commands()
// holds one per subcommand.
struct Command : SubcommandHelp {
    OptionTable options;
    std::function<void(const Arguments&)> run;
};

// The option must be present, since its value is dereferenced unchecked; optionalCount checks that
// first. "--platters 0" with bounds 1 and 256 is refused as "--platters takes a number from 1 to
// 256, not "0"".
int countOption(const Arguments& args, const std::string& name, int low, int high) {
    const std::string text = *args.value(name);
    const std::optional<int> value = decimalValue(text);
    if (!value || *value < low || *value > high) {
        throw FsError(sfmt("%s takes a number from %d to %d, not \"%s\"", name.c_str(), low, high, text.c_str()));
    }
    return *value;
}

std::optional<int> optionalCount(const Arguments& args, const std::string& name, int low, int high) {
    if (!args.has(name)) return std::nullopt;
    return countOption(args, name, low, high);
}

bool exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a dangling link still counts as existing and is
    // refused without --force.
    return lstat(path.c_str(), &info) == 0;
}

// A path that names no file at all; the system's own message ("No such file
// or directory") would read as if the file were named ":".
void refuseEmptyPath(const std::string& path, const std::string& what) {
    if (path.empty()) throw FsError(what + " can't be empty");
}

// The most that put reads of a host file: four times what the largest platter
// holds (65535 sectors), more than the text of any file that fits on one.
constexpr std::size_t kLargestHostFile = std::size_t{64} << 20;

std::string readHostFile(const std::string& path) {
    refuseEmptyPath(path, "a host file name");
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // A failed open gives an invalid descriptor; either failure is told with errno's text.
    if (!file || ::fstat(file.get(), &info) != 0) throw FsError(path + ": " + std::strerror(errno));
    // A folder opens read-only without error, so its mode refuses it before any read.
    if (S_ISDIR(info.st_mode)) throw FsError(path + ": " + std::strerror(EISDIR));
    std::string bytes;
    char chunk[1 << 16];
    while (true) {
        // Reads 64 KiB at a time until end of file, reading again when a signal cut the call
        // short.
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FsError(path + ": " + std::strerror(errno));
        }
        if (got == 0) return bytes;
        // The check comes before the append, so the string never passes 64 MiB; a file of exactly
        // 64 MiB is still accepted.
        if (bytes.size() + static_cast<std::size_t>(got) > kLargestHostFile) {
            throw FsError(sfmt("%s: larger than %zu MiB, four times what the largest platter holds", path.c_str(),
                               kLargestHostFile >> 20));
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

// Runs `write`, with a failure of the file system told as one line about `path`.
void writingTo(const std::string& path, const std::function<void()>& write) {
    const auto told = [](const std::string& file, std::error_code code) {
        // A file_exists code comes from a creation that refuses to replace, so the line points to
        // --force.
        if (code == std::errc::file_exists) return FsError(file + ": exists; --force replaces it");
        return FsError(file + ": " + code.message());
    };
    try {
        write();
    } catch (const FileWriteFailure& failure) {
        // A FileWriteFailure names its own file, which may differ from `path`.
        throw told(failure.path(), failure.code());
    } catch (const std::system_error& failure) {
        // std::system_error derives from std::runtime_error, so this handler must stay above the
        // next one or the error code would be lost.
        throw told(path, failure.code());
    } catch (const std::runtime_error& failure) {
        throw FsError(path + ": " + failure.what());
    }
}

FileDescriptor openFolder(const std::string& path) {
    // O_PATH with O_DIRECTORY gives a descriptor that only names the folder, for creating files in
    // it, and fails when the path is not a folder.
    FileDescriptor folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throw FsError(path + ": " + std::strerror(errno));
    return folder;
}

// Writes a copy to the host file at `path` ("-" is standard output). With
// `replace`, a file there is replaced as a save replaces an image: it stays
// whole until its new contents are. Without it, the copy is a new file,
// created complete and never in place of something there, not even of a link
// put there after it was looked for.
void writeHostFile(const std::string& path, const std::string& bytes, bool replace) {
    if (path == "-") {
        out().text(bytes);
        return;
    }
    // A view of the string's bytes as one part, the form that both writers take.
    const std::span<const Byte> whole(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
    const fs::path where(path);
    // A path without a file name, such as one ending in "/", cannot be created by name in a
    // folder, so it goes the replacing way, whose failure is then told.
    if (replace || !where.has_filename()) {
        writingTo(path, [&] { writeFileSafely(path, std::span(&whole, 1)); });
        return;
    }
    // A bare name is created in the current folder.
    const std::string folderPath = where.has_parent_path() ? where.parent_path().string() : ".";
    const FileDescriptor folder = openFolder(folderPath);
    writingTo(path, [&] { writeNewFileIn(folder.get(), folderPath, where.filename().string(), std::span(&whole, 1), false); });
}

void refuseExisting(const std::string& path, const Arguments& args) {
    // An early check, made before any work is done, that carries the --force hint.
    if (!args.has("--force") && exists(path)) throw FsError(path + ": exists; --force replaces it");
}

// Latin-1 letters in upper case: a to z and the accented small letters.
std::string upperLatin1(std::string text) {
    for (char& c : text) {
        const auto b = static_cast<Byte>(c);
        // Subtracting 0x20 maps 'a' (0x61) to 'A' (0x41) and the range 0xE0 to 0xFE onto 0xC0 to
        // 0xDE; 0xF7 and 0xFF are left as they are.
        if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) c = static_cast<char>(b - 0x20);
    }
    return text;
}

// Makes one change to the catalog of the platter that the IMAGE[/P] word
// names, and saves the image when the change succeeded.
void changeCatalog(const std::string& word, const std::function<void(ZarnDisk&, int)>& change) {
    ImageAccess image(word, ImageAccess::Purpose::change);
    // The catalog is required before the change, so a platter without a usable one is refused with
    // nothing changed.
    image.requireCatalog();
    try {
        change(image.disk(), image.platter());
    } catch (const CatalogRefusal& refused) {
        // A CatalogRefusal from the change is told with the image, and the platter on an image of
        // several, in front, as "d.zarn/2: ...".
        throw FsError(image.where() + ": " + refused.what());
    }
    // Only reached when the change returned, so a refusal leaves the image file as it was.
    image.save();
}

// --- new ---------------------------------------------------------------------

void runNew(const Arguments& args) {
    // The word is used as the path itself; no platter is split off it.
    if (args.words.size() != 1) throw UsageError();
    const std::string& path = args.words[0];
    BlankImageRequest request;
    if (const auto medium = args.value("--media")) {
        request.medium = findMedium(*medium);
        if (request.medium == nullptr) {
            throw FsError("--media takes 5.25, 8, 2260, 2280, 5.25dd or 5.25hd, not \"" + *medium + "\"");
        }
    }
    // These bounds match blankImage's own; a value out of range is refused here with the option's
    // name.
    request.platters = optionalCount(args, "--platters", 1, 256);
    request.sectors = optionalCount(args, "--sectors", 1, 65535);
    request.indexSectors = optionalCount(args, "--index-sectors", 1, 255);
    if (const auto style = args.value("--index")) {
        if (*style != "old" && *style != "new") throw FsError("--index takes old or new, not \"" + *style + "\"");
        request.style = *style == "new" ? IndexStyle::New : IndexStyle::Old;
    }
    request.catalog = !args.has("--no-catalog");
    // The index options describe a catalog, so with --no-catalog they are refused rather than
    // ignored.
    if (!request.catalog && (args.has("--index") || args.has("--index-sectors"))) {
        throw FsError("--no-catalog leaves out the catalog; --index and --index-sectors describe one");
    }
    request.label = args.value("--label").value_or("");
    // Checked per code point; "|" is not a control character, so it stays in the label to break
    // its lines.
    for (const char32_t c : utf8CodePoints(request.label)) {
        if (isControlCharacter(c)) {
            throw FsError("the label " + shownText(request.label) + " holds a control character (\"|\" breaks a line)");
        }
    }
    refuseEmptyPath(path, "an image path");
    // Both checks come before the image is built, so a refusal costs no work.
    refuseExisting(path, args);

    const BlankImage blank = blankImage(request);
    // The parts point into `blank` and its shared zeros, so `blank` must outlive the write.
    const std::vector<std::span<const Byte>> parts = blank.parts();
    writeImageFile(path, parts);
}

// --- put ---------------------------------------------------------------------

// The catalog name of a put: NAME when it is given; else the name that the
// file carries (the header line of a program's listing, a raw file's catalog
// entry); else the host file's name without its extension, in upper case.
std::string putName(const Arguments& args, const std::string& host, const std::optional<std::string>& carried) {
    // A NAME word wins over any name the file carries.
    if (args.words.size() == 3) return newCatalogName(args.words[2]);
    if (carried) {
        try {
            return newCatalogName(latin1ToUtf8(*carried));
        } catch (const CatalogRefusal& refused) {
            throw FsError(host + ": the name it carries will not do (" + refused.what() + "); give NAME");
        }
    }
    const std::string stem = fs::path(host).stem().string();
    const std::optional<std::string> latin1 = utf8ToLatin1(stem);
    // The stem is measured in Latin-1 bytes: "prog.bas" gives "PROG", while "archive.tar.gz" has
    // the 11-character stem "archive.tar" and is refused.
    if (!latin1 || latin1->empty() || latin1->size() > 8) {
        throw FsError(host + ": its name does not make a catalog name of 1 to 8 Latin-1 characters; give NAME");
    }
    return newCatalogName(latin1ToUtf8(upperLatin1(*latin1)));
}

// Shows each warning on a line of its own, as a refusal under --strict, which
// then refuses the file.
void reportWarnings(const std::vector<HostWarning>& warnings, const std::string& host, bool strict) {
    for (const HostWarning& warning : warnings) {
        // Under --strict each warning is shown as an error, and the file is refused once all are
        // shown; without it they are only shown.
        std::fprintf(stderr, "%s: %s: %s\n", warning.where.c_str(), strict ? "error" : "warning", warning.reason.c_str());
    }
    if (strict && !warnings.empty()) {
        throw FsError(sfmt("%s: not stored: --strict refuses it for %zu warning%s", host.c_str(), warnings.size(),
                           warnings.size() == 1 ? "" : "s"));
    }
}

void runPut(const Arguments& args) {
    if (args.words.size() < 2 || args.words.size() > 3) {
        throw UsageError();
    }
    const std::string& host = args.words[1];
    std::optional<FileKind> kind;
    if (const auto type = args.value("--type")) {
        kind = kindNamed(*type);
        if (!kind) throw FsError("--type takes program, data, edit or raw, not \"" + *type + "\"");
    } else {
        // Without --type the kind comes from the host file's extension.
        kind = kindOfExtension(host);
        if (!kind) throw FsError(host + ": the kind of file is not known from its name; give --type program, data, edit or raw");
    }
    // These option combinations are refused before the host file is read.
    if (args.has("--as") && kind != FileKind::raw) throw FsError("--as goes with --type raw");
    if (args.has("--latin1") && kind == FileKind::raw) throw FsError("--latin1 goes with text files, not raw ones");
    if (args.words.size() == 3) newCatalogName(args.words[2]);  // a name that can't be is refused before the file is read

    PutRequest request;
    request.replace = args.has("--replace");
    request.freeSectors = optionalCount(args, "--free", 0, 65535).value_or(0);
    const std::string bytes = readHostFile(host);
    if (kind == FileKind::raw) {
        std::optional<FileType> as;
        if (const auto asked = args.value("--as")) {
            if (*asked != "program" && *asked != "data") throw FsError("--as takes program or data, not \"" + *asked + "\"");
            as = *asked == "program" ? FileType::Program : FileType::Data;
        }
        // A raw file brings its own catalog type, sectors and control record, and possibly a name.
        RawFile raw = rawFileFromBytes(bytes, as, host);
        request.name = putName(args, host, raw.name);
        request.type = raw.type;
        request.content = std::move(raw.content);
        request.control = raw.control;
    } else {
        const std::string text = hostText(bytes, args.has("--latin1"), host);
        // Only a program listing can carry a name; other text files take NAME or the host file's
        // stem.
        request.name = putName(args, host, kind == FileKind::program ? listedProgramName(text) : std::nullopt);
        request.type = kind == FileKind::program ? FileType::Program : FileType::Data;
        std::vector<HostWarning> warnings;
        request.content = contentFromText(*kind, request.name, text, host, &warnings);
        // Warnings are shown, and --strict refuses, before the image is opened, so a refused file
        // never locks the image.
        reportWarnings(warnings, host, args.has("--strict"));
    }

    // The image is opened for change only now, after the host file is read and turned into
    // sectors, so the lock is held only for the change itself.
    changeCatalog(args.words[0], [&](ZarnDisk& disk, int platter) { putFile(disk, platter, request); });
}

// --- get ---------------------------------------------------------------------

// A file copied out, with the notes to show once it is written.
struct Copy {
    // The catalog entry, the exported bytes with their kind, and the lines shown on standard error
    // just before the copy is written.
    ZarnIndex entry;
    Export result;
    std::vector<std::string> notes;
};

// The file as the command asks for it: text, or raw when asked or (for
// --all) when the text would not give back the same sectors.
Copy exportOne(ImageAccess& image, const ZarnIndex& entry, bool raw, bool rawWhenRefused) {
    const std::string shown = entry.getFilename().asStr();
    try {
        Copy copy{entry, exportFile(image.disk(), image.platter(), entry, raw), {}};
        // The text form dropped bytes that the format ignores; the copy still goes through, with a
        // note.
        if (copy.result.unusedBytesDropped) {
            copy.notes.push_back(shown + ": the text leaves out bytes that the format does not use; --raw keeps them");
        }
        return copy;
    } catch (const TextRefused& refused) {
        // A single get fails here with the hint; --all instead exports the file raw and keeps the
        // refusal as a note.
        if (!rawWhenRefused) throw FsError(std::string(refused.what()) + "; --raw copies it exactly");
        return Copy{entry, exportFile(image.disk(), image.platter(), entry, true),
                    {std::string(refused.what()) + "; written raw instead"}};
    }
}

void tellNotes(const Copy& copy) {
    for (const std::string& note : copy.notes) std::fprintf(stderr, "zarnfs: %s\n", note.c_str());
}

// Refuses a host file that is the image being read (or the zip archive it
// came from): writing the copy there would destroy the image.
void refuseTheImage(ImageAccess& image, const std::string& target) {
    if (image.disk().namesSourceFile(target)) {
        throw FsError(target + ": is the image being read; give another host file");
    }
}

void getAll(ImageAccess& image, const Arguments& args) {
    const fs::path folder = *args.value("--all");
    refuseEmptyPath(folder.string(), "the folder of --all");
    Catalog& catalog = image.requireCatalog();
    std::vector<ZarnIndex> files;
    // Only valid entries are copied; scratched ones and names that no longer look up are skipped.
    for (const ZarnFilename& name : catalog.allFilenames()) {
        const std::optional<ZarnIndex> entry = catalog.getIndexEntryByName(name);
        if (entry && entry->stateByte() == IndexRecord::kValid) files.push_back(*entry);
    }
    // Sorted by catalog name, so the copies are written and listed in that order.
    std::ranges::sort(files, {}, [](const ZarnIndex& entry) { return entry.getFilename(); });
    std::vector<Copy> copies;
    std::vector<std::string> failures;
    for (const ZarnIndex& entry : files) {
        // A file that fails is remembered, and the others are still copied.
        try {
            copies.push_back(exportOne(image, entry, args.has("--raw"), true));
        } catch (const FsError& failure) {
            failures.push_back(failure.what());
        }
    }
    // Each copy is created in the folder through its descriptor, by its own
    // name there: a link in the folder is never followed, and --force
    // replaces the link itself.
    std::vector<std::string> names;
    // Every target is checked before the folder is made or any file is written, so one clash
    // refuses the whole run with nothing written.
    for (const Copy& copy : copies) {
        names.push_back(hostNameFor(copy.entry.getFilename()) + std::string(extensionOf(copy.result.kind)));
        const std::string target = (folder / names.back()).string();
        refuseTheImage(image, target);
        refuseExisting(target, args);
    }
    std::error_code error;
    // create_directories also succeeds when the folder already exists.
    fs::create_directories(folder, error);
    if (error) throw FsError(folder.string() + ": " + error.message());
    const FileDescriptor opened = openFolder(folder.string());
    // The copies share a sync, as many as a batch holds at a time; each is
    // named once they are all complete.
    FileBatch batch;
    // The copies go in groups of capacity(): were it 4, ten copies would go as 0 to 3, 4 to 7 and
    // 8 to 9, each group with one commit.
    for (std::size_t first = 0; first < copies.size(); first += batch.capacity()) {
        const std::size_t end = std::min(copies.size(), first + batch.capacity());
        for (std::size_t i = first; i < end; ++i) {
            tellNotes(copies[i]);
            const std::string& bytes = copies[i].result.bytes;
            const std::span<const Byte> whole(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
            writingTo((folder / names[i]).string(), [&] {
                batch.add(opened.get(), folder.string(), names[i], std::span(&whole, 1), args.has("--force"));
            });
        }
        // Names are listed only after their group's commit, so every listed copy is complete in
        // the folder.
        writingTo(folder.string(), [&] { batch.commit(); });
        for (std::size_t i = first; i < end; ++i) {
            out().line(shownText(copies[i].entry.getFilename().asStr()) + " -> " + shownText((folder / names[i]).string()));
        }
    }
    if (failures.empty()) return;
    // Every failure but the last goes to standard error; the last becomes the command's refusal,
    // so the run ends with status 1 after the other copies were written.
    for (std::size_t i = 0; i + 1 < failures.size(); ++i) std::fprintf(stderr, "zarnfs: %s\n", failures[i].c_str());
    throw FsError(failures.back());
}

void runGet(const Arguments& args) {
    if (args.has("--all")) {
        if (args.words.size() != 1) throw UsageError();
        ImageAccess image(args.words[0], ImageAccess::Purpose::read);
        getAll(image, args);
        return;
    }
    if (args.words.size() < 2 || args.words.size() > 3) {
        throw UsageError();
    }
    // The name is checked before the image is read, so a bad name costs no read.
    const std::string name = catalogName(args.words[1]);
    ImageAccess image(args.words[0], ImageAccess::Purpose::read);
    Catalog& catalog = image.requireCatalog();
    // An immediately called lambda lets `entry` be const while still wrapping a CatalogRefusal.
    const ZarnIndex entry = [&] {
        try {
            return validEntry(catalog, name);
        } catch (const CatalogRefusal& refused) {
            throw FsError(image.where() + ": " + refused.what());
        }
    }();
    const Copy copy = exportOne(image, entry, args.has("--raw"), false);
    // Without HOSTFILE, the copy is named from the catalog name, and its extension follows the
    // exported kind, so --raw changes it.
    const std::string target = args.words.size() == 3
                                   ? args.words[2]
                                   : hostNameFor(entry.getFilename()) + std::string(extensionOf(copy.result.kind));
    // Standard output needs no name, folder or existence check.
    if (target != "-") {  // "-" is standard output
        refuseEmptyPath(target, "a host file name");
        refuseTheImage(image, target);
        refuseExisting(target, args);
    }
    tellNotes(copy);
    // --force picks the replacing write; otherwise the copy is made as a new file.
    writeHostFile(target, copy.result.bytes, args.has("--force"));
}

// --- rm, mv ------------------------------------------------------------------

void runRm(const Arguments& args) {
    if (args.words.size() < 2) throw UsageError();
    std::vector<std::string> names;
    // The names are checked and converted before the image is opened or locked.
    for (std::size_t i = 1; i < args.words.size(); ++i) names.push_back(catalogName(args.words[i]));
    changeCatalog(args.words[0], [&](ZarnDisk& disk, int platter) { scratchFiles(disk, platter, names); });
}

void runMv(const Arguments& args) {
    if (args.words.size() != 3) throw UsageError();
    const std::string from = catalogName(args.words[1]);
    // Both names are checked before the image is locked.
    const std::string to = newCatalogName(args.words[2]);
    changeCatalog(args.words[0], [&](ZarnDisk& disk, int platter) { renameFile(disk, platter, from, to); });
}

// --- compact, df ------------------------------------------------------------

void runCompact(const Arguments& args) {
    if (args.words.size() != 1) throw UsageError();
    ImageAccess image(args.words[0], ImageAccess::Purpose::change);
    image.requireCatalog();
    Compaction done;
    try {
        done = compactCatalog(image.disk(), image.platter());
    } catch (const CatalogRefusal& refused) {
        throw FsError(image.where() + ": " + refused.what());
    }
    // Nothing changed: the image is not saved, so the file is left untouched.
    if (!done.changedAnything()) {
        out().line(image.where() + ": nothing to compact");
        return;
    }
    image.save();
    // Plurals follow the counts: 1 file moved and 3 entries removed read "1 file moved, 3 entries
    // left the index".
    out().line(sfmt("%s: %d file%s moved, %d entr%s left the index; the current end is %d, was %d",
                    image.where().c_str(), done.filesMoved, done.filesMoved == 1 ? "" : "s", done.entriesRemoved,
                    done.entriesRemoved == 1 ? "y" : "ies", done.newCurrentEnd, done.oldCurrentEnd));
}

// One platter's figures, or why it has none.
struct PlatterSpace {
    // Counted from 1, as the user names it; exactly one of space and problem is filled in.
    int platter;  // from 1
    std::optional<CatalogSpace> space;
    std::string problem;
};

void printSpaceTable(const std::vector<PlatterSpace>& platters) {
    out().line("PLATTER   AREA   USED   FREE  SCRATCHED      SLOTS");
    for (const PlatterSpace& p : platters) {
        if (!p.space) {
            // A platter without figures shows its problem in place of the columns.
            out().line(sfmt("%7d   %s", p.platter, p.problem.c_str()));
            continue;
        }
        const CatalogSpace& s = *p.space;
        // The slot column is "used/total", right-aligned in 10 characters.
        out().line(sfmt("%7d %6d %6d %6d %10d %10s", p.platter, s.area, s.used, s.free, s.scratched,
                        sfmt("%d/%d", s.slotsUsed, s.slots).c_str()));
    }
}

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            quoted += sfmt("\\u%04x", static_cast<unsigned char>(c));
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

void printSpaceJson(const std::vector<PlatterSpace>& platters) {
    out().line("[");
    for (std::size_t i = 0; i < platters.size(); ++i) {
        const PlatterSpace& p = platters[i];
        std::string object;
        if (p.space) {
            const CatalogSpace& s = *p.space;
            object = sfmt("{\"platter\": %d, \"catalog\": true, \"area\": %d, \"used\": %d, \"free\": %d, "
                          "\"scratched\": %d, \"slots_used\": %d, \"slots\": %d}",
                          p.platter, s.area, s.used, s.free, s.scratched, s.slotsUsed, s.slots);
        } else {
            object = sfmt("{\"platter\": %d, \"catalog\": false, \"problem\": %s}", p.platter,
                          jsonString(p.problem).c_str());
        }
        // Every object but the last ends in a comma, so the array stays valid JSON.
        out().line("  " + object + (i + 1 < platters.size() ? "," : ""));
    }
    out().line("]");
}

void runDf(const Arguments& args) {
    if (args.words.size() != 1) throw UsageError();
    ImageAccess image(args.words[0], ImageAccess::Purpose::read);
    // With a named platter, a missing or damaged catalog refuses the command; without one, each
    // platter's problem is shown in its row.
    if (image.platterNamed()) image.requireCatalog();
    std::vector<PlatterSpace> platters;
    for (int platter = 0; platter < image.disk().numPlatters(); ++platter) {
        // A named platter limits the listing to its one row.
        if (image.platterNamed() && platter != image.platter()) continue;
        PlatterSpace row{platter + 1, std::nullopt, ""};
        if (const std::optional<std::string> problem = image.catalogProblem(platter)) {
            row.problem = *problem;
        } else {
            row.space = catalogSpace(image.disk().catalog.at(static_cast<std::size_t>(platter)));
        }
        platters.push_back(row);
    }
    if (args.has("--json")) {
        printSpaceJson(platters);
    } else {
        printSpaceTable(platters);
    }
}

// Each entry holds the name, synopsis, summary, help text, the options (those standing alone, then
// those taking a value) and the run function; the order here also gives the command numbers that
// runCommandLine uses.
const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"new",
         "IMAGE [--media 5.25|8|2260|2280|5.25dd|5.25hd] [--platters N] [--sectors N] [--index-sectors N] "
         "[--index old|new] [--no-catalog] [--label TEXT] [--force]",
         "create a blank image",
         "Creates a blank image: every platter gets an empty catalog (header, index\n"
         "sectors, nothing in use) unless --no-catalog leaves the platters without\n"
         "one.\n"
         "\n"
         "  --media M          5.25, 8 (the default), 2260, 2280, 5.25dd or 5.25hd\n"
         "  --platters N       platters, 1 to 256 (default 1)\n"
         "  --sectors N        sectors per platter, 1 to 65535 (default by medium:\n"
         "                     5.25 320, 8 1024, 2260 9792, 2280 32767,\n"
         "                     5.25dd 1280, 5.25hd 4800)\n"
         "  --index-sectors N  index sectors per catalog, 1 to 255 (default 24, or\n"
         "                     half the platter when that is less)\n"
         "  --index old|new    the index style: old, which every machine reads (the\n"
         "                     default, on platters of up to 32768 sectors), or new\n"
         "  --label TEXT       the image's label; \"|\" breaks a line\n"
         "  --force            replace an existing file\n",
         {{"--no-catalog", "--force"}, {"--media", "--platters", "--sectors", "--index-sectors", "--index", "--label"}},
         runNew},
        {"put",
         "IMAGE[/P] HOSTFILE [NAME] [--type program|data|edit|raw] [--as program|data] [--free N] [--replace] "
         "[--strict] [--latin1]",
         "add a host file to a platter's catalog",
         "Adds HOSTFILE after the catalog's current end and files it under NAME\n"
         "(default: the name that a program listing's first line or a raw file's\n"
         "catalog entry carries, else the host file's name without its extension,\n"
         "in upper case).\n"
         "\n"
         "  --type program  BASIC source, numbered lines (.bas), or what zarnutil's\n"
         "                  list or listd printed\n"
         "  --type data     CSV, one logical record per row (.csv): a quoted cell is\n"
         "                  a string, an unquoted one a number when it reads as one\n"
         "  --type edit     text lines for the EDIT editor (.txt)\n"
         "  --type raw      whole sectors as \"get --raw\" writes them (.raw)\n"
         "  --as program|data  the catalog type of a raw file (default: from the\n"
         "                  catalog entry it carries, else its control record)\n"
         "  --free N        spare sectors before the control record (default 0)\n"
         "  --replace       file the new file in place of one of the same name\n"
         "  --strict        refuse a program that draws a warning (keywords in lower\n"
         "                  case, a reference to a missing line, blanks before a line\n"
         "                  number, a tab after one, a line over 192 characters)\n"
         "  --latin1        read the text as Latin-1 instead of UTF-8\n",
         {{"--replace", "--strict", "--latin1"}, {"--type", "--as", "--free"}},
         runPut},
        {"get",
         "IMAGE[/P] NAME [HOSTFILE|-] [--raw] [--force]  or  get IMAGE[/P] --all DIR [--raw] [--force]",
         "copy files out to the host",
         "Copies the file NAME to HOSTFILE (\"-\" is standard output; default: the\n"
         "name with the extension of its kind in the current folder): a program\n"
         "as BASIC source, a data file as CSV, an EDIT file as text, each checked\n"
         "to give back the same sectors when put again. --raw copies the used\n"
         "sectors instead. --all copies every valid file of the platter into DIR,\n"
         "raw where its text would not give the same sectors back, and names\n"
         "each copy on a line. Existing files are replaced only with --force.\n",
         {{"--raw", "--force"}, {"--all"}},
         runGet},
        {"rm", "IMAGE[/P] NAME...", "scratch files",
         "Scratches the named files as the machine's SCRATCH does: their entries\n"
         "are marked scratched and their sectors stay as they are.\n",
         {},
         runRm},
        {"mv", "IMAGE[/P] OLD NEW", "rename a file",
         "Renames the file OLD to NEW: the entry is filed again under NEW's hash,\n"
         "and a program's header record (an EDIT file's first line) gets the\n"
         "new name.\n",
         {},
         runMv},
        {"compact", "IMAGE[/P]", "gather the valid files, as the machine's MOVE does",
         "Slides the valid files down over the sectors of scratched ones, in the\n"
         "order they lie, as the machine's MOVE does: their entries and the\n"
         "catalog's current end follow, and the scratched entries leave the index,\n"
         "which is filed again. All or nothing: a catalog with a file outside the\n"
         "area or two files on the same sectors is left as it is.\n",
         {},
         runCompact},
        {"df", "IMAGE[/P] [--json]", "show the space of each platter's catalog",
         "Shows for each platter (or platter P) the sectors of its catalog area,\n"
         "those in valid files, those free after the current end, those held by\n"
         "scratched files, and the index slots in use of all.\n"
         "\n"
         "  --json          the same figures as JSON, one object a platter\n",
         {{"--json"}, {}},
         runDf},
    };
    return table;
}

int finish(int status) {
    // Output is buffered, so it is flushed before the status is returned.
    out().flush();
    return status;
}

int runCommandLine(const std::vector<std::string>& arguments) {
    // The help entries are sliced from the table in the same order, so request.command indexes
    // both.
    const std::vector<SubcommandHelp> helps(commands().begin(), commands().end());
    const ProgramRequest request = programRequest(arguments, helps);
    static constexpr ProgramHelp kProgram = {
        .name = "zarnfs",
        .usage = "usage: zarnfs COMMAND IMAGE[/P] ...",
        .tagline = "Creates Zarn disk images and moves files between host and disk.",
        .closing = "P is a platter number, from 1 (the default). \"zarnfs COMMAND --help\" tells more.",
        .version = kVersion,
        .nameWidth = 7,
    };
    // An answer covers help, version and errors in the request itself; status 0 prints its text,
    // and any other status prints its error.
    if (const std::optional<RequestAnswer> answer = answerRequest(request, helps, kProgram)) {
        if (answer->status != 0) {
            std::fprintf(stderr, "zarnfs: %s\n", answer->error.c_str());
            return answer->status;
        }
        out().text(answer->text);
        return finish(0);
    }
    const Command& command = commands()[request.command];
    try {
        command.run(parseOptions("zarnfs", std::string(command.name), command.options, request.words));
    } catch (const UsageError&) {
        // Standard output is flushed first, so lines already written come before the error line.
        out().flush();
        std::fprintf(stderr, "zarnfs: usage: zarnfs %s %s (see zarnfs %s --help)\n", std::string(command.name).c_str(),
                     std::string(command.synopsis).c_str(), std::string(command.name).c_str());
        return finish(1);
    } catch (const OptionError& failure) {
        std::fprintf(stderr, "zarnfs: %s\n", failure.what());
        return finish(1);
    } catch (const FsError& failure) {
        out().flush();
        std::fprintf(stderr, "zarnfs: %s\n", failure.what());
        return finish(1);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zarnfs: not enough memory\n");
        return finish(1);
    } catch (const OutputError&) {
        // OutputError goes on to zarnfsMain, which reports a failed standard output in a line of
        // its own.
        throw;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zarnfs: %s\n", failure.what());
        return finish(1);
    }
    return finish(0);
}

}  // namespace

int zarnfsMain(const std::vector<std::string>& arguments) {
    openStandardDescriptors();
    // Past a file-size limit a write then fails with its reason ("File too
    // large") instead of ending the program without a word.
    ::signal(SIGXFSZ, SIG_IGN);
    try {
        return runCommandLine(arguments);
    } catch (const OutputError& failure) {
        // The error's code is an errno value, shown with strerror.
        std::fprintf(stderr, "zarnfs: cannot write to standard output: %s\n", std::strerror(failure.code()));
        return 1;
    }
}
