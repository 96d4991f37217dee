#include "fs/zarnfs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <system_error>

#include "disk/ZarnDisk.h"
#include "disk/ZarnIndex.h"
#include "support/commandOptions.h"
#include "support/fileWriting.h"
#include "support/printer.h"
#include "support/textutil.h"
#include "fs/ImageAccess.h"
#include "fs/blankImage.h"
#include "disk/catalogChanges.h"
#include "fs/hostFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVersion = "zarnfs 1.0";

using Arguments = ParsedOptions;

struct Command : SubcommandHelp {
    OptionSpec options;
    std::function<void(const Arguments&)> run;
};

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
    return lstat(path.c_str(), &info) == 0;
}

std::string readHostFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw FsError(path + ": " + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    if (file.bad()) throw FsError(path + ": cannot be read");
    return bytes;
}

void writeHostFile(const std::string& path, const std::string& bytes) {
    if (path == "-") {
        out().text(bytes);
        return;
    }
    // A file that --force replaces stays whole until its new contents are.
    const std::span<const Byte> whole(reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
    try {
        writeFileSafely(path, std::span(&whole, 1));
    } catch (const std::system_error& failure) {
        throw FsError(path + ": " + failure.code().message());
    } catch (const std::runtime_error& failure) {
        throw FsError(path + ": " + failure.what());
    }
}

void refuseExisting(const std::string& path, const Arguments& args) {
    if (!args.has("--force") && exists(path)) throw FsError(path + ": exists; --force replaces it");
}

// Latin-1 letters in upper case: a to z and the accented small letters.
std::string upperLatin1(std::string text) {
    for (char& c : text) {
        const auto b = static_cast<Byte>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) c = static_cast<char>(b - 0x20);
    }
    return text;
}

// Makes one change to the catalog of the platter that the IMAGE[/P] word
// names, and saves the image when the change succeeded.
void changeCatalog(const std::string& word, const std::function<void(ZarnDisk&, int)>& change) {
    ImageAccess image(word, ImageAccess::Purpose::change);
    image.requireCatalog();
    try {
        change(image.disk(), image.platter());
    } catch (const CatalogRefusal& refused) {
        throw FsError(image.where() + ": " + refused.what());
    }
    image.save();
}

// --- new ---------------------------------------------------------------------

void runNew(const Arguments& args) {
    if (args.words.size() != 1) throw UsageError();
    const std::string& path = args.words[0];
    BlankImageRequest request;
    if (const auto medium = args.value("--media")) {
        request.medium = findMedium(*medium);
        if (request.medium == nullptr) {
            throw FsError("--media takes 5.25, 8, 2260, 2280, 5.25dd or 5.25hd, not \"" + *medium + "\"");
        }
    }
    request.platters = optionalCount(args, "--platters", 1, 256);
    request.sectors = optionalCount(args, "--sectors", 1, 65535);
    request.indexSectors = optionalCount(args, "--index-sectors", 1, 255);
    if (const auto style = args.value("--index")) {
        if (*style != "old" && *style != "new") throw FsError("--index takes old or new, not \"" + *style + "\"");
        request.newStyleIndex = *style == "new";
    }
    request.catalog = !args.has("--no-catalog");
    if (!request.catalog && (args.has("--index") || args.has("--index-sectors"))) {
        throw FsError("--no-catalog leaves out the catalog; --index and --index-sectors describe one");
    }
    request.label = args.value("--label").value_or("");
    refuseExisting(path, args);

    const std::vector<Byte> bytes = blankImage(request);
    ZarnDisk disk;
    NoMessages fresh;  // a blank image of our own making is always an image
    disk.adopt(path, bytes, fresh);
    writeImageFile(disk, path);
}

// --- put ---------------------------------------------------------------------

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
        kind = kindOfExtension(host);
        if (!kind) throw FsError(host + ": the kind of file is not known from its name; give --type program, data, edit or raw");
    }
    if (args.has("--as") && kind != FileKind::raw) throw FsError("--as goes with --type raw");

    std::string name;
    if (args.words.size() == 3) {
        name = catalogName(args.words[2]);
    } else {
        const std::string stem = fs::path(host).stem().string();
        const std::optional<std::string> latin1 = utf8ToLatin1(stem);
        if (!latin1 || latin1->empty() || latin1->size() > 8) {
            throw FsError(host + ": its name does not make a catalog name of 1 to 8 Latin-1 characters; give NAME");
        }
        name = catalogName(latin1ToUtf8(upperLatin1(*latin1)));
    }

    PutRequest request;
    request.name = name;
    request.replace = args.has("--replace");
    request.freeSectors = optionalCount(args, "--free", 0, 65535).value_or(0);
    const std::string bytes = readHostFile(host);
    if (kind == FileKind::raw) {
        std::optional<FileType> as;
        if (const auto asked = args.value("--as")) {
            if (*asked != "program" && *asked != "data") throw FsError("--as takes program or data, not \"" + *asked + "\"");
            as = *asked == "program" ? FileType::Program : FileType::Data;
        }
        RawFile raw = rawFileFromBytes(bytes, as, host);
        request.type = raw.type;
        request.content = std::move(raw.content);
        request.control = raw.control;
    } else {
        request.type = kind == FileKind::program ? FileType::Program : FileType::Data;
        request.content = contentFromText(*kind, name, bytes, host);
    }

    changeCatalog(args.words[0], [&](ZarnDisk& disk, int platter) { putFile(disk, platter, request); });
}

// --- get ---------------------------------------------------------------------

// A file copied out, with the notes to show once it is written.
struct Copy {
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
        if (copy.result.unusedBytesDropped) {
            copy.notes.push_back(shown + ": the text leaves out bytes that the format does not use; --raw keeps them");
        }
        return copy;
    } catch (const TextRefused& refused) {
        if (!rawWhenRefused) throw FsError(std::string(refused.what()) + "; --raw copies it exactly");
        return Copy{entry, exportFile(image.disk(), image.platter(), entry, true),
                    {std::string(refused.what()) + "; written raw instead"}};
    }
}

void writeCopy(const Copy& copy, const std::string& target) {
    for (const std::string& note : copy.notes) std::fprintf(stderr, "zarnfs: %s\n", note.c_str());
    writeHostFile(target, copy.result.bytes);
}

void getAll(ImageAccess& image, const Arguments& args) {
    const fs::path folder = *args.value("--all");
    Catalog& catalog = image.requireCatalog();
    std::vector<ZarnIndex> files;
    for (const ZarnFilename& name : catalog.allFilenames()) {
        const std::optional<ZarnIndex> entry = catalog.getIndexEntryByName(name);
        if (entry && entry->stateByte() == IndexRecord::kValid) files.push_back(*entry);
    }
    std::ranges::sort(files, {}, [](const ZarnIndex& entry) { return entry.getFilename(); });
    std::vector<Copy> copies;
    std::vector<std::string> failures;
    for (const ZarnIndex& entry : files) {
        try {
            copies.push_back(exportOne(image, entry, args.has("--raw"), true));
        } catch (const FsError& failure) {
            failures.push_back(failure.what());
        }
    }
    std::vector<std::string> targets;
    for (const Copy& copy : copies) {
        targets.push_back(
            (folder / (hostNameFor(copy.entry.getFilename()) + std::string(extensionOf(copy.result.kind)))).string());
        refuseExisting(targets.back(), args);
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw FsError(folder.string() + ": " + error.message());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        writeCopy(copies[i], targets[i]);
        out().line(copies[i].entry.getFilename().asStr() + " -> " + targets[i]);
    }
    if (failures.empty()) return;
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
    const std::string name = catalogName(args.words[1]);
    ImageAccess image(args.words[0], ImageAccess::Purpose::read);
    Catalog& catalog = image.requireCatalog();
    const ZarnIndex entry = [&] {
        try {
            return validEntry(catalog, name);
        } catch (const CatalogRefusal& refused) {
            throw FsError(image.where() + ": " + refused.what());
        }
    }();
    const Copy copy = exportOne(image, entry, args.has("--raw"), false);
    const std::string target = args.words.size() == 3
                                   ? args.words[2]
                                   : hostNameFor(entry.getFilename()) + std::string(extensionOf(copy.result.kind));
    if (target != "-") refuseExisting(target, args);  // "-" is standard output
    writeCopy(copy, target);
}

// --- rm, mv ------------------------------------------------------------------

void runRm(const Arguments& args) {
    if (args.words.size() < 2) throw UsageError();
    std::vector<std::string> names;
    for (std::size_t i = 1; i < args.words.size(); ++i) names.push_back(catalogName(args.words[i]));
    changeCatalog(args.words[0], [&](ZarnDisk& disk, int platter) { scratchFiles(disk, platter, names); });
}

void runMv(const Arguments& args) {
    if (args.words.size() != 3) throw UsageError();
    const std::string from = catalogName(args.words[1]);
    const std::string to = catalogName(args.words[2]);
    changeCatalog(args.words[0], [&](ZarnDisk& disk, int platter) { renameFile(disk, platter, from, to); });
}

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"new",
         "IMAGE [--media 5.25|8|2260|2280|5.25dd|5.25hd] [--platters N] [--sectors N] [--index-sectors N] "
         "[--index old|new] [--no-catalog] [--label TEXT] [--force]",
         "create a blank image",
         "Creates a blank image: every platter gets an empty catalog (header, index\n"
         "sectors, nothing in use) unless --no-catalog leaves the platters blank.\n"
         "\n"
         "  --media M          5.25, 8 (the default), 2260, 2280, 5.25dd or 5.25hd\n"
         "  --platters N       platters, 1 to 256 (default 1)\n"
         "  --sectors N        sectors per platter, 1 to 65535 (default by medium:\n"
         "                     5.25 320, 8 1024, 2260 9792, 2280 32767,\n"
         "                     5.25dd 1280, 5.25hd 4800)\n"
         "  --index-sectors N  index sectors per catalog, 1 to 255 (default 24, or\n"
         "                     half the platter when that is less)\n"
         "  --index old|new    the index style (default new)\n"
         "  --label TEXT       the image's label; \"|\" breaks a line\n"
         "  --force            replace an existing file\n",
         {{"--no-catalog", "--force"}, {"--media", "--platters", "--sectors", "--index-sectors", "--index", "--label"}},
         runNew},
        {"put",
         "IMAGE[/P] HOSTFILE [NAME] [--type program|data|edit|raw] [--as program|data] [--free N] [--replace]",
         "add a host file to a platter's catalog",
         "Adds HOSTFILE after the catalog's current end and files it under NAME\n"
         "(default: the host file's name without its extension, in upper case).\n"
         "\n"
         "  --type program  BASIC source, numbered lines (.bas)\n"
         "  --type data     CSV, one logical record per row (.csv): a quoted cell is\n"
         "                  a string, an unquoted one a number when it reads as one\n"
         "  --type edit     text lines for the EDIT editor (.txt)\n"
         "  --type raw      whole sectors as \"get --raw\" writes them (.raw)\n"
         "  --as program|data  the catalog type of a raw file (default: from its\n"
         "                  control record)\n"
         "  --free N        spare sectors before the control record (default 0)\n"
         "  --replace       file the new file in place of one of the same name\n",
         {{"--replace"}, {"--type", "--as", "--free"}},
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
    };
    return table;
}

int finish(int status) {
    out().flush();
    return status;
}

int runCommandLine(const std::vector<std::string>& arguments) {
    const std::vector<SubcommandHelp> helps(commands().begin(), commands().end());
    const ProgramRequest request = programRequest(arguments, helps);
    switch (request.kind) {
        case ProgramRequest::Kind::noCommand:
            std::fprintf(stderr, "zarnfs: a command is needed: new, put, get, rm or mv (see zarnfs --help)\n");
            return 1;
        case ProgramRequest::Kind::help:
            out().text(programHelpText("usage: zarnfs COMMAND IMAGE[/P] ...",
                                       "Creates Zarn disk images and moves files between host and disk.", helps, 4,
                                       "P is a platter number, from 1 (the default). \"zarnfs COMMAND --help\" tells more."));
            return finish(0);
        case ProgramRequest::Kind::version:
            out().line(kVersion);
            return finish(0);
        case ProgramRequest::Kind::unknownCommand:
            std::fprintf(stderr, "zarnfs: no command \"%s\" (see zarnfs --help)\n", request.words.front().c_str());
            return 1;
        case ProgramRequest::Kind::commandHelp:
            out().text(commandHelpText("zarnfs", helps[request.command]));
            return finish(0);
        case ProgramRequest::Kind::command:
            break;
    }
    const Command& command = commands()[request.command];
    try {
        command.run(parseOptions("zarnfs", std::string(command.name), command.options, request.words));
    } catch (const UsageError&) {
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
        throw;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zarnfs: %s\n", failure.what());
        return finish(1);
    }
    return finish(0);
}

}  // namespace

int zarnfsMain(const std::vector<std::string>& arguments) {
    try {
        return runCommandLine(arguments);
    } catch (const OutputError& failure) {
        std::fprintf(stderr, "zarnfs: cannot write to standard output: %s\n", std::strerror(failure.code()));
        return 1;
    }
}
