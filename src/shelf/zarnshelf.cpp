/*
 * Reads a zarnshelf command line, runs one of four subcommands over a collection of images, and
 * turns the outcome into an exit status. Each subcommand builds its ShelfSettings with
 * commonSettings, then walks the collection with walk or walkRendered. The render callbacks run on
 * several workers at once, and the take callbacks run on the calling thread in path order, writing
 * to out(). Messages go to standard error through tell, which flushes standard output first.
 * runCommandLine maps UsageProblem, OptionError and other exceptions to each command's usage
 * status, and zarnshelfMain turns a failed write to standard output into status 2.
 */
#include "shelf/zarnshelf.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "analysis/unifiedDiff.h"
#include "disk/Catalog.h"
#include "disk/ZarnFilename.h"
#include "handlers/zarnHandler_basic.h"
#include "shelf/dupsReport.h"
#include "shelf/collectionSite.h"
#include "shelf/lineSearch.h"
#include "shelf/recordFields.h"
#include "shelf/shelfRun.h"
#include "support/commandOptions.h"
#include "support/printer.h"
#include "support/textutil.h"
#include "site/SiteBuilder.h"

namespace {

// Used both as the program's version answer and as the generator named in the site's options.
constexpr std::string_view kVersion = "zarnshelf 1.0";

// A command line that the command does not take: the program says so with
// the line (if any) and the command's synopsis.
class UsageProblem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A line for standard error, after what standard output holds so far.
void tell(const std::string& line) {
    // Flushing first keeps a message after the output written so far when both streams reach the
    // same terminal or file; without it, buffered records could appear after a later message.
    out().flush();
    std::fprintf(stderr, "zarnshelf: %s\n", line.c_str());
}

// A subcommand's help entry extended with its option table, its status for a wrong command line,
// and the function that runs it on the parsed options.
struct Command : SubcommandHelp {
    OptionTable options;
    // 1 for catalog, dups and site, and 2 for find, whose status 1 means that nothing matched.
    int usageStatus;  // the exit status of a wrong command line
    std::function<int(const ParsedOptions&)> run;
};

// The options that every command shares.
constexpr std::string_view kCommonHelp =
    "  -j N, --jobs N    read N images at a time (default: the number of cores)\n"
    "  -q, --quiet       no progress line on the terminal\n"
    "  --cache DIR       keep what was learnt of each image in DIR, and read\n"
    "                    again only the images that changed since\n";

// An empty message makes runCommandLine print the synopsis alone, with no "name: ..." line before
// it.
ShelfSettings commonSettings(const ParsedOptions& args) {
    if (args.words.empty()) throw UsageProblem("");
    ShelfSettings settings;
    settings.paths = args.words;
    // hardware_concurrency may report 0 when the count is unknown, so the default then falls back
    // to one worker.
    const unsigned cores = std::thread::hardware_concurrency();
    settings.jobs = cores == 0 ? 1 : cores;
    // Both spellings are checked and each value is validated; when both are given, the value of
    // --jobs is kept, because it is read last.
    for (const char* name : {"-j", "--jobs"}) {
        if (const auto jobs = args.value(name)) {
            const std::optional<int> count = decimalValue(*jobs);
            // The value must be a whole decimal number from 1 to 256, so "0", "300" and "4x" are
            // rejected, with the text quoted through shownText.
            if (!count || *count < 1 || *count > 256) {
                throw UsageProblem(sfmt("%s takes a number from 1 to 256, not \"%s\"", name, shownText(*jobs)));
            }
            settings.jobs = static_cast<std::size_t>(*count);
        }
    }
    // The progress line is on unless either spelling of the quiet option is present.
    settings.progress = !args.has("-q") && !args.has("--quiet");
    if (const auto cache = args.value("--cache")) settings.cache = *cache;
    return settings;
}

// The one value of an option from a fixed set, or the default.
std::string choice(const ParsedOptions& args, const std::string& name, const std::vector<std::string>& allowed,
                   const std::string& fallback) {
    const std::optional<std::string> value = args.value(name);
    if (!value) return fallback;
    // Lists the allowed values as "a, b or c". For {"image", "platter", "file"}: i=0 adds nothing
    // before "image", i=1 adds ", ", and i=2 (the last) adds " or ". Two values give "jsonl or
    // csv".
    if (std::ranges::find(allowed, *value) == allowed.end()) {
        std::string words;
        for (std::size_t i = 0; i < allowed.size(); ++i) {
            words += (i == 0 ? "" : i + 1 == allowed.size() ? " or " : ", ") + allowed[i];
        }
        throw UsageProblem(name + " takes " + words + ", not \"" + shownText(*value) + "\"");
    }
    return *value;
}

// Says what the walk could not read; true when anything.
bool reportProblems(const ShelfTally& tally) {
    // Every line is told, not just the first. The returned true is folded by the callers into exit
    // status 2.
    for (const std::string& problem : tally.problems) tell(problem);
    return !tally.problems.empty();
}

// A walk, with a cache that can't be opened said as such.
ShelfTally saidWalk(const std::function<ShelfTally()>& walk) {
    // walkShelf documents std::system_error for a cache that can't be opened. Rewrapping it as
    // runtime_error lets runCommandLine's general handler print it with this prefix.
    try {
        return walk();
    } catch (const std::system_error& failure) {
        throw std::runtime_error(std::string("the cache can't be used: ") + failure.what());
    }
}

// Thin wrappers, so that each subcommand's walk gets the cache message.
ShelfTally walk(const ShelfSettings& settings, const ShelfRender& render, const ShelfTake& take) {
    return saidWalk([&] { return walkShelf(settings, render, take); });
}

ShelfTally walkRendered(const ShelfSettings& settings, const RecordRendering& rendering, const ShelfTake& take) {
    return saidWalk([&] { return walkShelfRendered(settings, rendering, take); });
}

// --- catalog -----------------------------------------------------------------

int runCatalog(const ParsedOptions& args) {
    // With JSON Lines and no --level, the level stays empty, meaning every level. CSV defaults to
    // "file", because one header row fits one level of records.
    const std::string format = choice(args, "--format", {"jsonl", "csv"}, "jsonl");
    const bool csv = format == "csv";
    const std::string level = choice(args, "--level", {"image", "platter", "file"}, csv ? "file" : "");
    ShelfSettings settings = commonSettings(args);
    // Catalog never looks at statement fingerprints, so a cached record serves without them.
    settings.statements = false;
    const bool images = level.empty() || level == "image";
    const bool platters = level.empty() || level == "platter";
    const bool files = level.empty() || level == "file";

    // Default-constructed facts are used only for their field names. The header goes out before
    // the walk, so it precedes every row.
    if (csv) {
        Fields fields;
        std::string scratch;
        std::string header;
        if (images) imageFields(ImageFacts{}, fields);
        if (platters) platterFields(PlatterFacts{}, fields);
        if (files) fileFields(FileFacts{}, scratch, fields);
        appendCsvRow(header, fields, true);
        out().text(header);
    }
    // The records of one image, written on the worker that read it.
    RecordRendering rendering;
    // The name keys the cached text, so texts of other shapes never mix, e.g. "catalog-csv-file"
    // or "catalog-jsonl-all".
    rendering.name = "catalog-" + format + "-" + (level.empty() ? "all" : level);
    // Decides how placePath writes each image's path into the slots of the cached text.
    rendering.format = csv ? RecordFormat::csv : RecordFormat::jsonl;
    rendering.render = [&](const ImageRecord& record) {
        Fields fields;
        std::string scratch;
        std::string text;
        // Room for the records at once: a hard disk's run to hundreds of
        // kilobytes, which growing step by step copies again and again.
        text.reserve(1024 + 512 * record.files.size());
        const auto emit = [&] {
            if (csv) {
                appendCsvRow(text, fields);
            } else {
                appendJsonLine(text, fields);
            }
        };
        if (images) {
            imageFields(record.image, fields);
            emit();
        }
        // Files are written in step with the platters. Each platter takes the files from `next`
        // onward while their platter number matches. For platters 0 and 1 and files on platters
        // [0, 0, 1], platter 0 takes indices 0 and 1, and platter 1 takes index 2.
        std::size_t next = 0;
        for (const PlatterFacts& platter : record.platters) {
            if (platters) {
                platterFields(platter, fields);
                emit();
            }
            for (; next < record.files.size() && record.files[next].platter == platter.platter; ++next) {
                // Skipping still advances `next`, so the next platter starts at its own files.
                if (!files) continue;
                fileFields(record.files[next], scratch, fields);
                emit();
            }
        }
        return text;
    };
    bool problems = false;
    const ShelfTally tally = walkRendered(settings, rendering, [&](const ShelfImage& image, const std::string& text) {
        // image.problems comes from the worker: from hasProblems on a fresh record, or from the
        // cached rendering.
        problems |= image.problems;
        out().text(text);
    });
    problems |= reportProblems(tally);
    // This covers both an empty collection (0 == 0) and one where no image was readable, giving
    // status 1. Otherwise any problem gives 2.
    if (tally.images == tally.unreadable) {
        tell(tally.images == 0 ? "no image found" : "no image could be read");
        return 1;
    }
    return problems ? 2 : 0;
}

// --- find --------------------------------------------------------------------

// Which files of a collection `find` reports.
class FileFilter {
public:
    // --name may be given several times; an empty --type means any kind. Expanding over an empty
    // name list makes expandWildcards tell, through Told and tell, each pattern that can match no
    // name, just once.
    explicit FileFilter(const ParsedOptions& args)
        : patterns_(args.values("--name")), format_(choice(args, "--type", {"program", "data", "edit"}, "")) {
        // Patterns that can match no name are said once, here.
        class Told : public MessageSink {
        public:
            void say(std::string_view line) override { tell(std::string(line)); }
        } told;
        expandWildcards({}, patterns_, told);
    }

    // The files of one platter that pass, by their positions in the record.
    std::vector<std::size_t> select(const ImageRecord& record, int platter) const {
        // `names` is kept parallel to `chosen`: the files of this platter that pass the type test,
        // in record order.
        std::vector<std::size_t> chosen;
        std::vector<ZarnFilename> names;
        for (std::size_t i = 0; i < record.files.size(); ++i) {
            const FileFacts& file = record.files[i];
            if (file.platter != platter) continue;
            if (!format_.empty() && file.format != format_) continue;
            chosen.push_back(i);
            names.emplace_back(file.nameBytes);
        }
        if (patterns_.empty()) return chosen;
        // The patterns were already told about in the constructor, so the messages are dropped
        // here rather than repeated for every platter.
        NoMessages toldAlready;
        const std::vector<ZarnFilename> selected = expandWildcards(names, patterns_, toldAlready);
        // Matching by name keeps record order and lists a file once even when several patterns
        // match it.
        const std::set<ZarnFilename> wanted(selected.begin(), selected.end());
        std::erase_if(chosen, [&](std::size_t i) { return !wanted.contains(ZarnFilename(record.files[i].nameBytes)); });
        return chosen;
    }

private:
    std::vector<std::string> patterns_;
    std::string format_;
};

int runFind(const ParsedOptions& args) {
    const std::string format = choice(args, "--format", {"text", "jsonl"}, "text");
    const bool jsonl = format == "jsonl";
    const FileFilter filter(args);
    std::unique_ptr<LineSearch> search;
    // A regex that LineSearch rejects becomes a usage problem. -i and --pretty without --grep are
    // refused.
    if (const auto pattern = args.value("--grep")) {
        try {
            search = std::make_unique<LineSearch>(*pattern, args.has("-i"));
        } catch (const std::invalid_argument& failure) {
            throw UsageProblem(std::string("--grep: ") + failure.what());
        }
    } else if (args.has("-i") || args.has("--pretty")) {
        throw UsageProblem("-i and --pretty go with --grep");
    }
    const bool pretty = args.has("--pretty");
    ShelfSettings settings = commonSettings(args);
    // Listings are read only when searching. Records are let go after rendering, because the take
    // needs only the text and the image's error.
    settings.listings = search != nullptr;
    settings.statements = false;
    settings.records = false;

    // The matches in one image, found and written on the worker that read it.
    const auto render = [&](const ShelfImage& image) {
        std::string text;
        // An unreadable image renders nothing here; the take tells its error instead.
        if (image.record.image.error) return text;
        Fields fields;
        const auto report = [&](const FileFacts& file, std::optional<int> line, const std::string* lineText) {
            if (jsonl) {
                // Platters are shown from 1: platter 0 is written as "platter": 1.
                fields.assign({{"path", std::string_view(image.path)},
                               {"platter", std::int64_t{file.platter + 1}},
                               {"name", std::string_view(file.name)}});
                if (line) {
                    fields.push_back({"line", std::int64_t{*line}});
                    fields.push_back({"text", std::string_view(*lineText)});
                }
                appendJsonLine(text, fields);
                return;
            }
            text += sfmt("%s/%d:%s", image.path, file.platter + 1, file.name);
            if (line) text += sfmt(":%d: %s", *line, *lineText);
            text += '\n';
        };
        for (const PlatterFacts& platter : image.record.platters) {
            for (std::size_t i : filter.select(image.record, platter.platter)) {
                const FileFacts& file = image.record.files[i];
                if (!search) {
                    report(file, std::nullopt, nullptr);
                    continue;
                }
                // A file without a listing has no lines to search.
                if (!image.listings[i]) continue;
                const bool program = file.type == "P";
                const std::vector<std::string> prettyLines =
                    pretty && program ? prettyListing(*image.listings[i]) : std::vector<std::string>{};
                const std::vector<std::string>& lines = pretty && program ? prettyLines : *image.listings[i];
                const std::vector<int> numbers = program ? basicLineNumbers(lines) : std::vector<int>{};
                for (std::size_t at : search->matchingLines(lines)) {
                    report(file, program ? numbers[at] : static_cast<int>(at) + 1, &lines[at]);
                }
            }
        }
        return text;
    };
    bool matched = false;
    bool errors = false;
    // Errors are told in path order as images are taken, and any non-empty text counts as a match.
    const ShelfTally tally = walk(settings, render, [&](const ShelfImage& image, const std::string& text) {
        if (image.record.image.error) {
            tell(image.path + ": " + *image.record.image.error);
            errors = true;
        }
        matched |= !text.empty();
        out().text(text);
    });
    errors |= reportProblems(tally);
    // An error takes precedence and gives 2. Otherwise 1 means no match and 0 means at least one.
    if (errors) return 2;
    return matched ? 0 : 1;
}

// --- dups --------------------------------------------------------------------

// The share of --near: a number above 0 and at most 1.
double similarityThreshold(const ParsedOptions& args) {
    // from_chars must consume the whole value, so "0.8x" fails. The negated range test also
    // rejects NaN, since every comparison with it is false.
    const std::optional<std::string> value = args.value("--threshold");
    if (!value) return kDefaultSimilarity;
    double threshold = 0;
    const char* end = value->data() + value->size();
    const auto [at, error] = std::from_chars(value->data(), end, threshold);
    if (error != std::errc() || at != end || !(threshold > 0 && threshold <= 1)) {
        throw UsageProblem("--threshold takes a number above 0 and at most 1, not \"" + shownText(*value) + "\"");
    }
    return threshold;
}

// Each family member's unified diff against the family's largest member.
// The listings are read in a second walk, over the images that hold a
// member only, so that the first one keeps no listing.
MemberDiffs familyDiffs(const std::vector<ProgramFamily>& families, const DupsCollection& collection,
                        ShelfSettings settings) {
    // Each member's place gets an empty listing up front. The set gives the second walk each image
    // path once, sorted. `settings` is a copy, so the caller's settings are unchanged.
    std::map<FilePlace, std::vector<std::string>> listings;
    std::set<std::string> paths;
    for (const ProgramFamily& family : families) {
        for (const FamilyMember& member : family.members) {
            listings[member.place];
            paths.insert(member.place.path);
        }
    }
    settings.paths.assign(paths.begin(), paths.end());
    settings.listings = true;
    std::set<FilePlace> known;
    const auto nothing = [](const ShelfImage&) { return std::string(); };
    walk(settings, nothing, [&](const ShelfImage& image, const std::string&) {
        // The key with INT_MIN as platter and an empty name is meant to sort before every place of
        // this path. The loop then visits only this image's wanted places.
        for (auto wanted = listings.lower_bound(FilePlace{image.path, INT_MIN, ""});
             wanted != listings.end() && wanted->first.path == image.path; ++wanted) {
            // fileIndex gives the file's position as found in the first walk. The checks below
            // drop it when this walk sees a different file there.
            const std::optional<std::size_t> index = collection.fileIndex(wanted->first);
            // An image that changed since the first walk may hold another file there.
            if (!index || *index >= image.record.files.size() || !image.listings[*index]) continue;
            const FileFacts& file = image.record.files[*index];
            if (file.platter != wanted->first.platter || file.name != wanted->first.name) continue;
            wanted->second = listingText(*image.listings[*index], file);
            known.insert(wanted->first);
        }
    });
    MemberDiffs diffs;
    for (const ProgramFamily& family : families) {
        // The front member is the family's largest. A family whose largest listing wasn't read
        // gets no diffs, and neither does any member whose listing wasn't read.
        const FilePlace& largest = family.members.front().place;
        if (!known.contains(largest)) continue;
        for (const FamilyMember& member : family.members) {
            if (member.place == largest || !known.contains(member.place)) continue;
            diffs[member.place] =
                unifiedDiff(listings[largest], listings[member.place], placeText(largest), placeText(member.place));
        }
    }
    return diffs;
}

int runDups(const ParsedOptions& args) {
    // Image level takes none of --by, --near or --diff. --near takes no --by, and --threshold and
    // --diff need --near. All of this is checked before the collection is walked.
    const std::string level = choice(args, "--level", {"file", "image"}, "file");
    const std::string by = choice(args, "--by", {"sectors", "text", "normalized"}, "text");
    const bool jsonl = choice(args, "--format", {"text", "jsonl"}, "text") == "jsonl";
    const bool near = args.has("--near");
    const bool diff = args.has("--diff");
    if (level == "image" && (args.has("--by") || near || diff)) {
        throw UsageProblem("--by, --near and --diff compare files, not whole images");
    }
    if (near && args.has("--by")) throw UsageProblem("--near compares statements and takes no --by");
    if (!near && (args.has("--threshold") || diff)) throw UsageProblem("--threshold and --diff go with --near");
    const double threshold = similarityThreshold(args);
    ShelfSettings settings = commonSettings(args);
    settings.statements = near;  // only versions compare statements

    // Exact groups keep files. --near keeps programs, and with --diff placed programs, since
    // familyDiffs looks each member up again through collection.fileIndex.
    DupsCollection collection(!near ? DupsKeep::files : diff ? DupsKeep::placedPrograms : DupsKeep::programs);
    bool problems = false;
    const auto told = [&](const ShelfImage& image) {
        if (image.record.image.error) {
            tell(image.path + ": " + *image.record.image.error);
            problems = true;
        }
    };
    ShelfTally tally;
    if (near) {
        // Of each image only its programs' statements, made on the worker
        // and kept in the cache as they are.
        RecordRendering rendering;
        rendering.name = "dups-programs";
        // The text is a binary encoding without path slots, handed over as made.
        rendering.placesPath = false;
        rendering.render = [](const ImageRecord& record) { return encodePrograms(programEntries(record)); };
        // The statements are numbered on the workers, as each image is read.
        rendering.prepare = [&](std::string_view text) {
            std::optional<ImagePrograms> programs = decodePrograms(text);
            return programs ? std::any(collection.numberPrograms(std::move(*programs))) : std::any();
        };
        tally = walkRendered(settings, rendering, [&](ShelfImage& image, const std::string&) {
            told(image);
            // The pointer form of any_cast yields null for an empty any or another type, instead
            // of throwing.
            auto* programs = std::any_cast<NumberedPrograms>(&image.prepared);
            // Made by this run or checked as read from the cache: never torn.
            if (programs == nullptr) throw std::logic_error("the programs of " + image.path + " can't be read back");
            collection.addPrograms(image.path, std::move(*programs));
        });
    } else {
        const auto nothing = [](const ShelfImage&) { return std::string(); };
        tally = walk(settings, nothing, [&](ShelfImage& image, const std::string&) {
            told(image);
            collection.add(image.path, image.record);
        });
    }
    problems |= reportProblems(tally);

    // Blocks of text are set apart by a blank line.
    std::string text;
    // Text blocks get a blank line between them and none before the first. JSON Lines need no
    // separator.
    const auto nextBlock = [&] {
        if (!jsonl && !text.empty()) text += '\n';
    };
    if (level == "image") {
        const ImageDuplicates found = imageDuplicates(collection.images());
        for (const std::vector<std::string>& copies : found.copies) {
            nextBlock();
            jsonl ? appendCopiesJson(text, copies) : appendCopiesText(text, copies);
        }
        for (const ImageContainment& contained : found.contained) {
            nextBlock();
            jsonl ? appendContainedJson(text, contained) : appendContainedText(text, contained);
        }
    } else if (near) {
        // Families come from the statements numbered on the workers. Diffs, when asked for, cost a
        // second walk over the member images only.
        const std::vector<ProgramFamily> families = collection.versions().families(threshold, nullptr, settings.jobs);
        const MemberDiffs diffs = diff ? familyDiffs(families, collection, settings) : MemberDiffs{};
        for (const ProgramFamily& family : families) {
            nextBlock();
            jsonl ? appendFamilyJson(text, family, diff ? &diffs : nullptr)
                  : appendFamilyText(text, family, diff ? &diffs : nullptr);
        }
    } else {
        // "text" is the fallback key, so it is used for both --by text and the default.
        const DupsKey key = by == "sectors" ? DupsKey::sectors : by == "normalized" ? DupsKey::normalized : DupsKey::text;
        for (const FileGroup& group : exactGroups(collection.keyedFiles(key))) {
            nextBlock();
            jsonl ? appendGroupJson(text, group, key) : appendGroupText(text, group, key);
        }
    }
    out().text(text);
    return problems ? 2 : 0;
}

// --- site --------------------------------------------------------------------

int runSite(const ParsedOptions& args) {
    const std::optional<std::string> folder = args.value("-o");
    // Both a missing and an empty -o are refused as usage problems.
    if (!folder || folder->empty()) throw UsageProblem("-o DIR names the folder of the site");
    SiteOptions options;
    if (const auto title = args.value("--title")) options.title = *title;
    options.generator = std::string(kVersion);
    const ShelfSettings settings = commonSettings(args);

    // Held in an optional, so that a folder the builder refuses is told and ends with status 1
    // before any walk.
    std::optional<SiteBuilder> builder;
    try {
        builder.emplace(*folder, options);
    } catch (const SiteRefused& refused) {
        tell(refused.what());
        return 1;
    }
    // A first walk learns the copies and versions of each file, which its page links to
    // (with the cache, it reads no image that was read before).
    CollectionCopies copies;
    // True only while every image so far has a key recorded by the earlier build of the site.
    bool allRecorded = true;
    walk(settings, [](const ShelfImage&) { return std::string(); },
         [&](ShelfImage& image, const std::string&) {
             copies.add(image.path, image.record);
             allRecorded = allRecorded && builder->recordedKey(image.path).has_value();
         });
    // A collection of the same images as the site was built from has the
    // same copies and versions: each image's key is the one recorded.
    const std::string contents = copies.contents();
    // Equal contents mean the same copies and versions, so each recorded key can be reused without
    // working out the image's relatives.
    const bool sameContents = allRecorded && builder->recordedContents() == contents;
    builder->recordContents(contents);
    // With the same contents, the versions are looked for only when an image
    // is laid out again all the same (its pages went missing).
    std::once_flag versionsFound;
    const auto findVersions = [&] {
        std::call_once(versionsFound, [&] { copies.findVersions(kDefaultSimilarity, settings.jobs); });
    };
    if (!sameContents) findVersions();
    // Images laid out and written on the workers (each into its own folder);
    // what the collection's pages need of them waits until they are taken in
    // path order.
    struct LaidOut {
        ImageSummary summary;
        std::string key;
    };
    std::mutex laidOutMutex;
    std::map<std::string, LaidOut> laidOut;
    // Runs on workers concurrently. Each writes its own image's pages, and only the shared map of
    // summaries is guarded by the mutex.
    const auto render = [&](const ShelfImage& image) {
        std::optional<std::vector<SiteRelatives>> relatives;
        if (!sameContents) relatives = imageRelatives(image, copies);
        std::string key = sameContents ? *builder->recordedKey(image.path) : siteKey(image, *relatives);
        // An image whose key matches its pages is left alone. Otherwise its relatives are worked
        // out now, finding the versions first if that was put off.
        if (!builder->upToDate(image.path, key)) {
            if (!relatives) {
                findVersions();
                relatives = imageRelatives(image, copies);
            }
            RenderedImage pages = renderImage(siteImageOf(image, *relatives), options);
            builder->writePages(pages);
            const std::lock_guard lock(laidOutMutex);
            laidOut.insert_or_assign(image.path, LaidOut{std::move(pages.summary), std::move(key)});
        }
        return std::string();
    };
    bool problems = false;
    // The layout reads the files' records, not the programs' statements.
    ShelfSettings layout = settings;
    layout.statements = false;
    // The take runs in path order. Extracting removes the summary from the map, so the map holds
    // only images laid out but not yet taken.
    const ShelfTally tally = walk(layout, render, [&](const ShelfImage& image, const std::string&) {
        problems |= image.problems;
        std::optional<LaidOut> pages;
        {
            const std::lock_guard lock(laidOutMutex);
            if (auto node = laidOut.extract(image.path)) pages = std::move(node.mapped());
        }
        // A laid-out image adds its new summary and key; one that wasn't laid out keeps what the
        // site already holds for it.
        if (pages) {
            builder->add(std::move(pages->summary), pages->key);
        } else {
            builder->keep(image.path);
        }
    });
    problems |= reportProblems(tally);
    // An empty collection ends with status 1 before the builder is finished.
    if (tally.images == 0) {
        tell("no image found");
        return 1;
    }
    // E.g. a single image is reported as "1 image", and any other count takes the plural "images".
    const SiteReport report = builder->finish();
    out().line(sfmt("%s: %zu image%s, %zu laid out and %zu unchanged; %zu files written, %zu unchanged, %zu removed",
                    (std::filesystem::path(*folder) / "index.html").string(), tally.images, tally.images == 1 ? "" : "s",
                    report.imagesLaidOut,
                    report.imagesKept, report.filesWritten, report.filesUnchanged, report.filesRemoved));
    // The site is still finished when every image was unreadable; only the status tells of it.
    if (tally.images == tally.unreadable) {
        tell("no image could be read");
        return 1;
    }
    return problems ? 2 : 0;
}

// --- the program ---------------------------------------------------------------

const std::vector<Command>& commands() {
    // Built once. Each entry gives the name, synopsis, summary, help text, the option table
    // (flags, then options that take a value), the usage status and the runner. find lists --name
    // again, as the option it reads with values().
    static const std::vector<Command> table = {
        {"catalog",
         "PATH... [--format jsonl|csv] [--level image|platter|file] [-j N] [-q] [--cache DIR]",
         "an inventory of every image, platter and file",
         "Writes one record per image, per platter and per cataloged file of every\n"
         "image under the PATHs (image files, zip archives of one, or folders,\n"
         "searched recursively), in path order, then platter, then catalog order.\n"
         "\n"
         "  --format jsonl    JSON Lines, one object per line (the default)\n"
         "  --format csv      CSV with a header row, one level of records\n"
         "  --level L         only the records of level L: image, platter or file\n"
         "                    (CSV's default is file)\n",
         {{"-q", "--quiet"}, {"--format", "--level", "-j", "--jobs", "--cache"}, true},
         1,
         runCatalog},
        {"find",
         "PATH... [--name WILD]... [--type program|data|edit] [--grep REGEX] [-i] [--pretty] "
         "[--format text|jsonl] [-j N] [-q] [--cache DIR]",
         "files by name, kind or listing text",
         "Names each cataloged file that matches, as PATH/PLATTER:NAME; with --grep,\n"
         "each matching line of its listing instead, as PATH/PLATTER:NAME:LINE: text,\n"
         "where LINE is the BASIC line number in a program and the line's position\n"
         "in other files.\n"
         "\n"
         "  --name WILD       names that match WILD (\"?\" one character, \"*\" any\n"
         "                    run); several are ORed\n"
         "  --type T          only programs, data files or EDIT files\n"
         "  --grep REGEX      lines of the listing that REGEX (RE2 syntax) matches\n"
         "  -i                --grep ignores letter case\n"
         "  --pretty          search programs as listd shows them\n"
         "  --format jsonl    JSON Lines: path, platter, name, line and text\n",
         {{"-q", "--quiet", "-i", "--pretty"}, {"--name", "--type", "--grep", "--format", "-j", "--jobs", "--cache"}, true, {"--name"}},
         2,
         runFind},
        {"dups",
         "PATH... [--by sectors|text|normalized] [--near [--threshold T]] [--level file|image] [--diff] "
         "[--format text|jsonl] [-j N] [-q] [--cache DIR]",
         "copies and versions of programs, files and images",
         "Groups the valid files of the collection that are copies of each other: a\n"
         "block per group of two or more, its members in path, platter and name\n"
         "order, saying when their names differ.\n"
         "\n"
         "  --by sectors      the same used sectors (a program's name in its header\n"
         "                    record does not count)\n"
         "  --by text         the same listing, without its header line (the default)\n"
         "  --by normalized   the same listing with the blanks outside strings and\n"
         "                    the line numbering left out: renumbered and re-spaced\n"
         "                    copies of a program join\n"
         "  --near            versions of programs instead: families of programs\n"
         "                    with a share T of their statements in common, or of\n"
         "                    which one holds nearly all statements of another, each\n"
         "                    member with its similarity to the largest\n"
         "  --threshold T     the share for --near, above 0 and at most 1 (0.8)\n"
         "  --diff            with --near, each member's listing as a unified diff\n"
         "                    against the largest member's\n"
         "  --level image     images instead: copies (the same bytes or the same\n"
         "                    files) and images whose files are all in another\n"
         "  --format jsonl    JSON Lines, an object per group\n",
         {{"-q", "--quiet", "--near", "--diff"}, {"--by", "--threshold", "--level", "--format", "-j", "--jobs", "--cache"}, true},
         1,
         runDups},
        {"site",
         "PATH... -o DIR [--title TEXT] [-j N] [-q] [--cache DIR]",
         "publish the collection as a static web site",
         "Lays out a web site in DIR that works from any web host and straight from\n"
         "the file system: an index of the images, a page per image, per platter\n"
         "(its catalog listing) and per cataloged file (listing, pretty listing,\n"
         "hex dump, check messages, downloads), and search. Run again, it writes\n"
         "only what changed and removes the pages of images that are gone. DIR\n"
         "must be new, empty, or a site made before.\n"
         "\n"
         "  -o DIR            the site's folder\n"
         "  --title TEXT      the collection's title (default: \"Disk collection\")\n",
         {{"-q", "--quiet"}, {"-o", "--title", "-j", "--jobs", "--cache"}, true},
         1,
         runSite},
    };
    return table;
}

// Flushing here makes a failed write raise OutputError inside runCommandLine, where it is passed
// on to zarnshelfMain.
int finish(int status) {
    out().flush();
    return status;
}

int runCommandLine(const std::vector<std::string>& arguments) {
    // The help slices of the table, in the same order, so request.command also indexes commands().
    const std::vector<SubcommandHelp> helps(commands().begin(), commands().end());
    const ProgramRequest request = programRequest(arguments, helps);
    static constexpr ProgramHelp kProgram = {
        .name = "zarnshelf",
        .usage = "usage: zarnshelf COMMAND PATH... [OPTIONS]",
        .tagline = "Reads a whole collection of Zarn images at once.",
        .closing = "\"zarnshelf COMMAND --help\" tells more.",
        .version = kVersion,
        .nameWidth = 8,
        .commandClosing = kCommonHelp,
    };
    // Help, version and unknown-command requests end here. An error goes to standard error with
    // its status, and help text is written and flushed with status 0.
    if (const std::optional<RequestAnswer> answer = answerRequest(request, helps, kProgram)) {
        if (answer->status != 0) {
            tell(answer->error);
            return answer->status;
        }
        out().text(answer->text);
        return finish(0);
    }
    const Command* command = &commands()[request.command];
    const std::vector<std::string>& rest = request.words;
    const std::string name(command->name);
    try {
        return finish(command->run(parseOptions("zarnshelf", name, command->options, rest)));
    } catch (const OptionError& failure) {
        tell(failure.what());
        return finish(command->usageStatus);
    } catch (const UsageProblem& problem) {
        // An empty message, as from a command line with no PATH, prints only the usage line.
        if (*problem.what() != '\0') tell(name + ": " + problem.what());
        tell(sfmt("usage: zarnshelf %s %s (see zarnshelf %s --help)", name, std::string(command->synopsis), name));
        return finish(command->usageStatus);
    } catch (const std::bad_alloc&) {
        tell("not enough memory");
        // Commands whose usage status is 1 keep 1. find, whose 1 means no match, reports failures
        // as 2.
        return finish(command->usageStatus == 1 ? 1 : 2);
    } catch (const OutputError&) {
        // Rethrown ahead of the general handler, so that a failing standard output is reported
        // once, by zarnshelfMain.
        throw;
    } catch (const std::exception& failure) {
        tell(failure.what());
        return finish(command->usageStatus == 1 ? 1 : 2);
    }
}

}  // namespace

int zarnshelfMain(const std::vector<std::string>& arguments) {
    try {
        return runCommandLine(arguments);
    } catch (const OutputError& failure) {
        // The error's code is an errno value, given to strerror for the message; the status is
        // always 2.
        std::fprintf(stderr, "zarnshelf: cannot write to standard output: %s\n", std::strerror(failure.code()));
        return 2;
    }
}
