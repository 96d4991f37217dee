/*
 * Builds or refreshes a site in a folder, keeping its state in a hidden manifest, per-image
 * summary files and a note of unfinished work. The constructor reads the manifest and forgets
 * every image named in a leftover note, so upToDate and recordedKey answer only for finished work.
 * Each image is then either kept or written (writePages, then add), and both paths claim its
 * folder. Before any page changes, beginWriting creates the manifest and appends to the note.
 * finish rewrites the collection's pages only when their digest changed, removes files no image of
 * this build owns, replaces the manifest and only then drops the note.
 */
#include "site/SiteBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "site/searchData.h"
#include "site/siteAssets.h"
#include "support/FileDescriptor.h"
#include "support/Sha256.h"
#include "support/fileReading.h"
#include "support/fileWriting.h"
#include "support/format.h"
#include "support/textutil.h"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

// Counted up whenever the pages' layout or the search data change, so that a
// site built by an older version is laid out again.
constexpr int kSiteFormat = 2;

constexpr const char* kStateFolder = ".zarnshelf";
constexpr const char* kManifest = ".zarnshelf/site.json";
constexpr const char* kSummaries = ".zarnshelf/images";
// What a build is writing, one line each: an image's folder, or kCollection
// for the collection's pages. The note goes once the state is recorded.
constexpr const char* kUnfinished = ".zarnshelf/unfinished";
constexpr const char* kCollection = "/";  // no image's folder is named so

// Compact single-line output with non-ASCII kept as UTF-8; invalid UTF-8 in a string is replaced
// rather than thrown, and a newline ends the file.
std::string dumped(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

// What the collection's pages need of an image, as JSON that fromJson reads
// (the keys in nlohmann's order). Written by hand: it holds every listing
// line of the image, and is written for every image laid out.
std::string summaryText(const ImageSummary& image) {
    std::string text;
    // The reservation is an estimate: 256 bytes per image and per file, 8 per anchor, plus each
    // line with 3 for quotes and comma. A file with 2 anchors and lines "ab" and "c" adds
    // 256+16+5+4=281. Too small an estimate only costs regrowth.
    std::size_t bytes = 256;
    for (const FileSummary& file : image.files) {
        bytes += 256 + 8 * file.anchors.size();
        bytes += file.scriptLines ? file.scriptLines->size() : 0;
        for (const std::string& line : file.lines) bytes += line.size() + 3;
    }
    text.reserve(bytes);
    const auto flag = [&](bool value) { text += value ? "true" : "false"; };
    // writeIfChanged compares this text byte for byte with the file, so the same summary must
    // always produce the same text.
    text += "{\"files\":[";
    for (const FileSummary& file : image.files) {
        // Files are compared by address so that a comma comes before every file but the first.
        if (&file != &image.files.front()) text += ',';
        text += "{\"anchors\":[";
        for (std::size_t i = 0; i < file.anchors.size(); ++i) {
            if (i > 0) text += ',';
            text += std::to_string(file.anchors[i]);
        }
        text += "],\"bad\":";
        flag(file.bad);
        text.append(",\"format\":").append(std::to_string(static_cast<int>(file.format))).append(",\"href\":");
        appendScriptString(text, file.href);
        text += ",\"lines\":[";
        appendScriptLines(text, file);
        text += "],\"name\":";
        appendScriptString(text, file.name);
        text += ",\"nameBytes\":";
        // The raw name is Latin-1 bytes; it is stored as UTF-8 so the JSON holds valid text, and
        // fromJson converts it back.
        appendScriptString(text, latin1ToUtf8(file.nameBytes));
        text.append(",\"platter\":").append(std::to_string(file.platter)).append(",\"scratched\":");
        flag(file.scratched);
        text += '}';
    }
    text += "],\"folder\":";
    appendScriptString(text, image.folder);
    text += ",\"label\":";
    appendScriptString(text, image.label);
    text += ",\"media\":";
    appendScriptString(text, image.media);
    text += ",\"path\":";
    appendScriptString(text, image.path);
    text.append(",\"platters\":").append(std::to_string(image.platters)).append(",\"problems\":");
    flag(image.problems);
    text += ",\"unreadable\":";
    flag(image.unreadable);
    text += "}\n";
    return text;
}

// This reverses summaryText. A missing key or a value of the wrong type throws from nlohmann, so a
// damaged summary fails finish instead of showing partial data.
ImageSummary fromJson(const Json& json) {
    ImageSummary image;
    image.path = json.at("path");
    image.folder = json.at("folder");
    image.label = json.at("label");
    image.media = json.at("media");
    image.platters = json.at("platters");
    image.unreadable = json.at("unreadable");
    image.problems = json.at("problems");
    for (const Json& entry : json.at("files")) {
        FileSummary file;
        file.platter = entry.at("platter");
        // A name that no longer fits Latin-1 becomes empty instead of failing the read.
        file.nameBytes = utf8ToLatin1(entry.at("nameBytes").get<std::string>()).value_or("");
        file.name = entry.at("name");
        file.href = entry.at("href");
        file.format = static_cast<SiteFormat>(entry.at("format").get<int>());
        file.scratched = entry.at("scratched");
        file.bad = entry.at("bad");
        file.lines = entry.at("lines").get<TextLines>();
        file.anchors = entry.at("anchors").get<std::vector<long>>();
        image.files.push_back(std::move(file));
    }
    return image;
}

// Removes the empty folders from `folder` up to, not including, `top`.
void pruneEmpty(fs::path folder, const fs::path& top) {
    std::error_code error;
    // The walk stops at top, at any folder whose path does not start with top's, at the first
    // folder that is not empty, or on any error. After removing img/a/b/p.html, it removes an
    // empty img/a/b, then img/a if that is empty, and stops at img.
    while (folder != top && folder.string().starts_with(top.string()) && fs::is_empty(folder, error) && !error) {
        fs::remove(folder, error);
        folder = folder.parent_path();
    }
}

// Writes the file, and its folders where they are missing.
void writeFile(const fs::path& path, std::string_view content) {
    // The first attempt assumes the folders exist; only a missing-path error creates them and
    // retries once, and other errors propagate.
    try {
        overwriteFile(path.string(), content);
    } catch (const std::system_error& failure) {
        if (failure.code() != std::errc::no_such_file_or_directory) throw;
        fs::create_directories(path.parent_path());
        overwriteFile(path.string(), content);
    }
}

// Only file counts are merged; the image counts go straight into report_ in keep and add.
void count(SiteReport& into, const SiteReport& counts) {
    into.filesWritten += counts.filesWritten;
    into.filesUnchanged += counts.filesUnchanged;
    into.filesRemoved += counts.filesRemoved;
}

}  // namespace

SiteBuilder::SiteBuilder(fs::path folder, SiteOptions options) : folder_(std::move(folder)), options_(std::move(options)) {
    std::error_code error;
    // An error from exists counts as absent, so such a folder is treated as a new site with
    // nothing recorded.
    if (!fs::exists(folder_, error)) return;
    if (!fs::is_directory(folder_)) throw SiteRefused(folder_.string() + " is not a folder");
    const std::optional<std::string> manifest = wholeFile(folder_ / kManifest);
    if (!manifest) {
        // Without a manifest, only an empty folder is accepted; otherwise the user's own files
        // could be taken over.
        if (!fs::is_empty(folder_)) {
            throw SiteRefused(folder_.string() + " holds files that no site build made; name an empty or a new folder");
        }
        return;
    }
    // Bad JSON gives a discarded value instead of an exception, and the check below then starts
    // afresh with nothing recorded.
    const Json state = Json::parse(*manifest, nullptr, false);
    // A site of another format, or with other options, is laid out anew.
    if (state.is_discarded() || state.value("format", 0) != kSiteFormat || state.value("title", "") != options_.title ||
        state.value("generator", "") != options_.generator || !state.contains("images")) {
        return;
    }
    // What a build that was cut short was writing is not done.
    std::set<std::string> unfinished;
    if (const std::optional<std::string> note = wholeFile(folder_ / kUnfinished)) {
        std::istringstream lines(*note);
        for (std::string line; std::getline(lines, line);) unfinished.insert(line);
        unfinished.insert(kCollection);  // it may have left pages of images that are gone
    }
    // Images whose folder appears in the note are forgotten, so upToDate returns false and they
    // are laid out again.
    for (const auto& [path, entry] : state.at("images").items()) {
        Recorded recorded{entry.value("folder", ""), entry.value("key", "")};
        if (!unfinished.contains(recorded.folder)) recorded_[path] = std::move(recorded);
    }
    // Whenever a note was read, kCollection is in the set, so the recorded digest stays empty and
    // finish rebuilds the collection.
    if (!unfinished.contains(kCollection)) recordedCollection_ = state.value("collection", "");
    recordedContents_ = state.value("contents", "");
}

// The recorded key must match, and both the image's summary and its index.html must still exist;
// deleting either forces a new layout.
bool SiteBuilder::upToDate(const std::string& path, const std::string& key) const {
    const auto found = recorded_.find(path);
    if (found == recorded_.end() || found->second.key != key) return false;
    std::error_code error;
    const fs::path summary = folder_ / kSummaries / (found->second.folder + ".json");
    return fs::exists(summary, error) && fs::exists(folder_ / "img" / found->second.folder / "index.html", error);
}

std::optional<std::string> SiteBuilder::recordedKey(const std::string& path) const {
    const auto found = recorded_.find(path);
    if (found == recorded_.end()) return std::nullopt;
    return found->second.key;
}

void SiteBuilder::claimFolder(const std::string& path, const std::string& folder) {
    // The key is lower-cased, so folders that differ only in ASCII case collide; the error names
    // both image paths.
    const auto [owner, inserted] = folderOwners_.emplace(asciiLowercase(folder), path);
    if (!inserted) {
        throw std::logic_error("the images " + owner->second + " and " + path + " would share the folder img/" + folder);
    }
}

void SiteBuilder::keep(const std::string& path) {
    // at throws for a path with no record, so keep fits only after upToDate returned true.
    const Recorded& recorded = recorded_.at(path);
    claimFolder(path, recorded.folder);
    // The kept image's summary is read back only in finish, and only if the collection must be
    // rewritten.
    keptFolders_.push_back(recorded.folder);
    current_[path] = recorded;
    ++report_.imagesKept;
}

void SiteBuilder::beginWriting(const std::string& what) {
    // The lock serialises the one-time manifest setup and the appends to the note across threads.
    const std::lock_guard lock(writing_);
    if (!noted_) {
        // The folder is a site's from the first page on, so that a build cut
        // short can be taken up again.
        fs::create_directories(folder_ / kStateFolder);
        // An existing manifest is left as it is so its recorded images still count next time; the
        // note already excludes those being rewritten.
        if (!fs::exists(folder_ / kManifest)) {
            const Json state = {{"format", kSiteFormat}, {"title", options_.title}, {"generator", options_.generator},
                                {"images", Json::object()}};
            writeFile(folder_ / kManifest, dumped(state));
        }
        noted_ = true;
    }
    const std::string line = what + "\n";
    // The note is opened in append mode on each call so every line goes at the end; a failed open
    // or short write throws with errno.
    const FileDescriptor note(::open((folder_ / kUnfinished).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!note || ::write(note.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        throwErrno((folder_ / kUnfinished).string());
    }
}

void SiteBuilder::writePages(const RenderedImage& image) {
    const std::string& folder = image.summary.folder;
    const std::string top = "img/" + folder + "/";
    beginWriting(folder);
    // Into a folder that is not there yet every page is new: there is nothing
    // to compare with and nothing left over.
    std::error_code error;
    // An error from exists counts as a fresh folder as well.
    const bool fresh = !fs::exists(folder_ / top, error);
    SiteReport counts;
    std::set<fs::path> pages;
    fs::path madeFolder;
    for (const SitePage& page : image.pages) {
        const fs::path path = folder_ / (top + page.path);
        // In a fresh folder, each parent is created once for each run of pages in the same folder;
        // repeating create_directories out of order is harmless.
        if (fresh && path.parent_path() != madeFolder) {
            madeFolder = path.parent_path();
            fs::create_directories(madeFolder);
        }
        writeIfChanged(top + page.path, page.content, fresh, counts);
        if (!fresh) pages.insert(path);
    }
    if (!fresh) {
        // Pages of files that the image no longer holds.
        std::vector<fs::path> stale;
        // Stale paths are collected first and removed afterwards, so the iterator never sees
        // removals; an iteration error just ends the scan.
        for (auto it = fs::recursive_directory_iterator(folder_ / top, error); !error && it != fs::end(it); ++it) {
            if (it->is_regular_file() && !pages.contains(it->path())) stale.push_back(it->path());
        }
        for (const fs::path& path : stale) {
            if (fs::remove(path, error)) ++counts.filesRemoved;
            // Pruning stops above img, so the image's own folder also goes once it is empty.
            pruneEmpty(path.parent_path(), folder_ / "img");
        }
    }
    // The summary is compared even in a fresh folder, because it lives under the state folder
    // rather than the image's.
    writeIfChanged(std::string(kSummaries) + "/" + folder + ".json", summaryText(image.summary), false, counts);
    // Counts are gathered locally and merged under the lock, so writers of different images share
    // nothing while writing.
    const std::lock_guard lock(writing_);
    count(report_, counts);
}

// This takes no lock, unlike writePages, and it changes folderOwners_, current_ and summaries_.
void SiteBuilder::add(ImageSummary summary, const std::string& key) {
    claimFolder(summary.path, summary.folder);
    current_[summary.path] = {summary.folder, key};
    summaries_.push_back(std::move(summary));
    ++report_.imagesLaidOut;
}

void SiteBuilder::add(const RenderedImage& image, const std::string& key) {
    writePages(image);
    add(image.summary, key);
}

void SiteBuilder::writeIfChanged(const std::string& relative, std::string_view content, bool fresh,
                                 SiteReport& counts) const {
    const fs::path path = folder_ / relative;
    // Identical content is left untouched and only counted; a fresh folder skips reading because
    // nothing is there to compare.
    if (!fresh && fileHolds(path.string(), content)) {
        ++counts.filesUnchanged;
        return;
    }
    writeFile(path, content);
    ++counts.filesWritten;
}

std::string SiteBuilder::collectionDigest() const {
    Sha256 digest;
    // The digest covers format, options, each asset's hash and path, and each current image's
    // path, folder and key in path order; path and key go in as fixed-length hex.
    digest.update(sfmt("format %d\n", kSiteFormat)).update(options_.title + "\n").update(options_.generator + "\n");
    for (const SitePage& asset : siteAssets()) digest.update(sha256Hex(asset.content) + " " + asset.path + "\n");
    for (const auto& [path, recorded] : current_) {
        digest.update(sha256Hex(path) + " " + recorded.folder + " " + sha256Hex(recorded.key) + "\n");
    }
    return digest.hexDigest();
}

SiteReport SiteBuilder::finish() {
    const std::string collection = collectionDigest();
    std::error_code error;
    // A missing index.html or search/meta.js forces a rewrite even when the digest matches.
    const bool unchanged = collection == recordedCollection_ && fs::exists(folder_ / "index.html", error) &&
                           fs::exists(folder_ / "search/meta.js", error);
    if (!unchanged) {
        for (const std::string& folder : keptFolders_) {
            const std::optional<std::string> text = wholeFile(folder_ / kSummaries / (folder + ".json"));
            const Json summary = text ? Json::parse(*text, nullptr, false) : Json();
            if (summary.is_discarded() || summary.is_null()) {
                throw std::runtime_error("the site's record of img/" + folder + " can't be read");
            }
            summaries_.push_back(fromJson(summary));
        }
        // Sorting by path makes the collection's order independent of the order of add and keep
        // calls.
        std::sort(summaries_.begin(), summaries_.end(),
                  [](const ImageSummary& a, const ImageSummary& b) { return a.path < b.path; });

        beginWriting(kCollection);
        std::set<std::string> shared;  // the collection's own files, below the folder
        const auto write = [&](const SitePage& page) {
            // Counts go straight to report_ without the lock.
            writeIfChanged(page.path, page.content, false, report_);
            shared.insert(page.path);
        };
        for (const SitePage& page : renderCollectionPages(summaries_, options_)) write(page);
        searchData(summaries_, write);
        for (const SitePage& page : siteAssets()) write(page);

        // What belongs to no image of this build, and search data and assets of old.
        std::set<std::string> folders;
        for (const auto& [path, recorded] : current_) folders.insert(recorded.folder);
        // Any entry under img whose name is not a current folder is removed whole, with
        // remove_all's count added; a missing img gives an error and nothing is iterated.
        for (const auto& entry : fs::directory_iterator(folder_ / "img", error)) {
            if (!folders.contains(entry.path().filename().string())) {
                const auto removed = fs::remove_all(entry.path(), error);
                report_.filesRemoved += error ? 0 : static_cast<std::size_t>(removed);
            }
        }
        for (const char* owned : {"search", "assets", kSummaries}) {
            std::vector<fs::path> stale;
            for (const auto& entry : fs::directory_iterator(folder_ / owned, error)) {
                const std::string relative = entry.path().lexically_relative(folder_).generic_string();
                // In the summaries folder, <folder>.json of a current image is kept even though
                // this build did not write it.
                const bool summary = std::string_view(owned) == kSummaries &&
                                     folders.contains(entry.path().stem().string()) &&
                                     entry.path().extension() == ".json";
                if (!shared.contains(relative) && !summary) stale.push_back(entry.path());
            }
            for (const fs::path& path : stale) report_.filesRemoved += fs::remove(path, error) ? 1 : 0;
        }
    }

    Json images = Json::object();
    // Only images kept or added in this build are recorded; the rest are dropped from the state.
    for (const auto& [path, recorded] : current_) images[path] = {{"folder", recorded.folder}, {"key", recorded.key}};
    const Json state = {{"format", kSiteFormat}, {"title", options_.title}, {"generator", options_.generator},
                        {"images", std::move(images)}, {"collection", collection}, {"contents", contents_}};
    const std::string content = dumped(state);
    if (!fileHolds((folder_ / kManifest).string(), content)) {
        // The state takes the place of the last one whole, or not at all.
        fs::create_directories(folder_ / kStateFolder);
        replaceFileUnsynced((folder_ / kManifest).string(), content);
        ++report_.filesWritten;
    }
    // A note left by an earlier build always leads here with noted_ set: the constructor cleared
    // recordedCollection_, so the collection was rewritten through beginWriting.
    if (noted_) fs::remove(folder_ / kUnfinished);
    return report_;
}
