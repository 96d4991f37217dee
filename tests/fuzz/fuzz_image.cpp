// Fuzz target: an image (and a second one that differs from it in places)
// built from the input, with every command that reads an image run on it:
// the catalog in every form, check, scan, index, meta, label, list, listd and
// dump of each cataloged name and of a sector range, and compare between
// platters, with itself and with the second image. Then, if the input asks,
// the index conversions.
//
// Properties: no failure escapes a command to the shell's catch-all, a command
// that only reads leaves the image unchanged, every output is valid UTF-8, and
// an index conversion keeps every entry that lookup by name found before it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "disk/Catalog.h"
#include "disk/ZarnDisk.h"
#include "disk/ZarnFilename.h"
#include "disk/ZarnIndex.h"
#include "support/textutil.h"
#include "fixture/CapturedOutput.h"
#include "fixture/TempDir.h"
#include "fuzz/FuzzImage.h"
#include "fuzz/FuzzSupport.h"
#include "shell/Session.h"
#include "shell/commands.h"

namespace {

using Args = std::vector<std::string>;

constexpr std::size_t kNamesOfDefaultPlatter = 6;
constexpr std::size_t kNamesOfOtherPlatters = 2;

struct Run {
    Session& session;
    ZarnDisk& image;

    // Runs a command and checks the properties every command must keep.
    void command(const std::string& word, const Args& args, bool readsOnly = true) const {
        const bool changedBefore = image.isDirty();
        const CommandOutcome outcome = runCommand(session, image, word, args);
        if (outcome.failed) {
            finding("a failure reached the catch-all",
                    shownCommand(word, args) + "\n" + outcome.failure + "\n-- output:\n" + outcome.output);
        }
        if (!isValidUtf8(outcome.output)) {
            finding("output that is not UTF-8", shownCommand(word, args) + "\n-- output:\n" + outcome.output);
        }
        if (readsOnly && !changedBefore && image.isDirty()) {
            finding("a command that reads changed the image", shownCommand(word, args));
        }
    }
};

// Up to `limit` names of a platter's catalog, as a user would type them.
std::vector<std::string> namesOf(ZarnDisk& image, int platter, std::size_t limit) {
    std::vector<std::string> names;
    if (!image.catalog[platter].hasCatalog()) return names;
    try {
        for (const ZarnFilename& name : image.catalog[platter].allFilenames()) {
            if (names.size() == limit) break;
            names.push_back(name.asStr());
        }
    } catch (const std::exception&) {
        // A catalog too damaged to walk has no names to try.
    }
    return names;
}

// Every entry that lookup by name reaches on each platter, by platter and name.
using Reachable = std::map<std::pair<int, std::string>, std::array<Byte, 16>>;

std::optional<Reachable> reachableEntries(ZarnDisk& image) {
    Reachable entries;
    try {
        for (int p = 0; p < image.numPlatters(); ++p) {
            if (!image.catalog[p].hasCatalog()) continue;
            for (const ZarnFilename& name : image.catalog[p].allFilenames()) {
                if (auto entry = image.catalog[p].getIndexEntryByName(name)) {
                    const auto& bytes = name.get();
                    entries[{p, std::string(bytes.begin(), bytes.end())}] = entry->asBytes();
                }
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return entries;
}

void convertIndex(const Run& run, const std::string& style) {
    const std::optional<Reachable> before = reachableEntries(run.image);
    run.command("index/all", {style}, false);
    const std::optional<Reachable> after = reachableEntries(run.image);
    if (!before || !after) return;
    for (const auto& [key, bytes] : *before) {
        const auto found = after->find(key);
        if (found == after->end() || found->second != bytes) {
            finding("an index conversion lost or changed an entry",
                    "index " + style + ": platter " + std::to_string(key.first + 1) + ", name '" + key.second + "'");
        }
    }
    run.command("cat/all", {});
    run.command("check/all", {});
}

Args concat(Args front, const Args& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quietConsole();
    registerAllCommands();
    scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzImage input = FuzzImage::decode({data, size});
    writeFileBytes(scratchFolder() / "a.zarn", input.first);
    writeFileBytes(scratchFolder() / "b.zarn", input.second);

    ZarnDisk image;
    {
        const WorkingFolder inFolder(scratchFolder().path());
        NoMessages unread;
        image.read("a.zarn", unread);
    }
    Session session;
    session.basename = "zarnutil";
    session.generate_html = input.html;
    session.default_platter = input.defaultPlatter;
    const Run run{session, image};
    const Args& words = input.words;

    for (const Args& args : {Args{}, Args{"-s"}, Args{"-u", "-r"}, Args{"-r"}, words, concat({"-s", "-r"}, words)}) {
        run.command("cat", args);
    }
    run.command("cat/all", concat({"-u"}, words));
    run.command("check", {});
    run.command("check/all", {});
    run.command("scan", {});
    run.command("scan", {"-all"});
    run.command("scan/all", {"-bad"});
    run.command("index/all", {});
    run.command("meta", {});
    run.command("label", {});

    const std::string first = std::to_string(input.rangeFirst);
    const std::string last = std::to_string(input.rangeLast);
    for (const char* word : {"list", "listd", "dump"}) {
        run.command(word, {first});
        run.command(word, {first, last});
    }
    for (int p = 0; p < image.numPlatters(); ++p) {
        const bool home = p == session.default_platter;
        const std::string suffix = home ? "" : "/" + std::to_string(p + 1);
        for (const std::string& name : namesOf(image, p, home ? kNamesOfDefaultPlatter : kNamesOfOtherPlatters)) {
            for (const char* word : {"list", "listd", "dump"}) run.command(word + suffix, {name});
        }
    }

    {
        const WorkingFolder inFolder(scratchFolder().path());
        if (image.numPlatters() > 1) {
            const std::string other = "/" + std::to_string((session.default_platter + 1) % image.numPlatters() + 1);
            run.command("compare", {other});
            run.command("compare", concat({other, "-v"}, words));
            run.command("compare", {other, "-c"});
            run.command("compare", {"b.zarn" + other, "-c"});
        }
        run.command("compare", {"a.zarn"});
        run.command("compare", {"b.zarn", "-v"});
        run.command("compare", concat({"b.zarn", "-c"}, words));
    }

    if (input.convertIndex) {
        convertIndex(run, "new");
        convertIndex(run, "old");
    }
    return 0;
}
