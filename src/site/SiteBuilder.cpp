#include "site/SiteBuilder.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "site/searchData.h"
#include "site/siteAssets.h"
#include "support/fileWriting.h"
#include "support/textutil.h"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

// Counted up whenever the pages' layout or the search data change, so that a
// site built by an older version is laid out again.
constexpr int kSiteFormat = 1;

constexpr const char* kStateFolder = ".zarnshelf";
constexpr const char* kManifest = ".zarnshelf/site.json";
constexpr const char* kSummaries = ".zarnshelf/images";

std::string dumped(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

std::optional<std::string> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

Json toJson(const ImageSummary& image) {
    Json files = Json::array();
    for (const FileSummary& file : image.files) {
        files.push_back({{"platter", file.platter}, {"nameBytes", latin1ToUtf8(file.nameBytes)}, {"name", file.name},
                         {"href", file.href}, {"format", static_cast<int>(file.format)},
                         {"scratched", file.scratched}, {"bad", file.bad}, {"lines", file.lines},
                         {"anchors", file.anchors}});
    }
    return {{"path", image.path}, {"folder", image.folder}, {"label", image.label}, {"media", image.media},
            {"platters", image.platters}, {"unreadable", image.unreadable}, {"problems", image.problems},
            {"files", std::move(files)}};
}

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
    while (folder != top && folder.string().starts_with(top.string()) && fs::is_empty(folder, error) && !error) {
        fs::remove(folder, error);
        folder = folder.parent_path();
    }
}

}  // namespace

SiteBuilder::SiteBuilder(fs::path folder, SiteOptions options) : folder_(std::move(folder)), options_(std::move(options)) {
    std::error_code error;
    if (!fs::exists(folder_, error)) return;
    if (!fs::is_directory(folder_)) throw SiteRefused(folder_.string() + " is not a folder");
    const std::optional<std::string> manifest = readWhole(folder_ / kManifest);
    if (!manifest) {
        if (!fs::is_empty(folder_)) {
            throw SiteRefused(folder_.string() + " holds files that no site build made; name an empty or a new folder");
        }
        return;
    }
    const Json state = Json::parse(*manifest, nullptr, false);
    // A site of another format, or with other options, is laid out anew.
    if (state.is_discarded() || state.value("format", 0) != kSiteFormat || state.value("title", "") != options_.title ||
        state.value("generator", "") != options_.generator || !state.contains("images")) {
        return;
    }
    for (const auto& [path, entry] : state.at("images").items()) {
        recorded_[path] = {entry.value("folder", ""), entry.value("key", "")};
    }
}

bool SiteBuilder::upToDate(const std::string& path, const std::string& key) const {
    const auto found = recorded_.find(path);
    if (found == recorded_.end() || found->second.key != key) return false;
    std::error_code error;
    const fs::path summary = folder_ / kSummaries / (found->second.folder + ".json");
    return fs::exists(summary, error) && fs::exists(folder_ / "img" / found->second.folder / "index.html", error);
}

void SiteBuilder::claimFolder(const std::string& path, const std::string& folder) {
    const auto [owner, inserted] = folderOwners_.emplace(asciiLowercase(folder), path);
    if (!inserted) {
        throw std::logic_error("the images " + owner->second + " and " + path + " would share the folder img/" + folder);
    }
}

void SiteBuilder::keep(const std::string& path) {
    const Recorded& recorded = recorded_.at(path);
    const std::optional<std::string> text = readWhole(folder_ / kSummaries / (recorded.folder + ".json"));
    const Json summary = text ? Json::parse(*text, nullptr, false) : Json();
    if (summary.is_discarded() || summary.is_null()) {
        throw std::runtime_error("the site's record of " + path + " can't be read");
    }
    claimFolder(path, recorded.folder);
    summaries_.push_back(fromJson(summary));
    current_[path] = recorded;
    ++report_.imagesKept;
}

void SiteBuilder::add(const RenderedImage& image, const std::string& key) {
    const std::string& folder = image.summary.folder;
    claimFolder(image.summary.path, folder);
    const std::string top = "img/" + folder + "/";
    std::set<fs::path> pages;
    for (const SitePage& page : image.pages) {
        writeIfChanged(top + page.path, page.content);
        pages.insert(folder_ / (top + page.path));
    }
    // Pages of files that the image no longer holds.
    std::error_code error;
    std::vector<fs::path> stale;
    for (auto it = fs::recursive_directory_iterator(folder_ / top, error); !error && it != fs::end(it); ++it) {
        if (it->is_regular_file() && !pages.contains(it->path())) stale.push_back(it->path());
    }
    for (const fs::path& path : stale) {
        if (fs::remove(path, error)) ++report_.filesRemoved;
        pruneEmpty(path.parent_path(), folder_ / "img");
    }
    writeIfChanged(std::string(kSummaries) + "/" + folder + ".json", dumped(toJson(image.summary)));
    summaries_.push_back(image.summary);
    current_[image.summary.path] = {folder, key};
    ++report_.imagesLaidOut;
}

void SiteBuilder::writeIfChanged(const std::string& relative, std::string_view content) {
    const fs::path path = folder_ / relative;
    std::error_code error;
    if (fs::file_size(path, error) == content.size() && !error) {
        if (readWhole(path) == content) {
            ++report_.filesUnchanged;
            return;
        }
    }
    fs::create_directories(path.parent_path());
    // The new content is complete beside the page before it takes the page's
    // place, so a page is never seen half-written. Unlike the images, pages
    // can always be made again: they are not forced to the disk one by one.
    const fs::path temporary = path.string() + ".new~";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        if (!out) throwErrno(temporary.string());
    }
    fs::rename(temporary, path);
    ++report_.filesWritten;
}

SiteReport SiteBuilder::finish() {
    std::sort(summaries_.begin(), summaries_.end(),
              [](const ImageSummary& a, const ImageSummary& b) { return a.path < b.path; });

    std::set<std::string> shared;  // the collection's own files, below the folder
    const auto write = [&](const SitePage& page) {
        writeIfChanged(page.path, page.content);
        shared.insert(page.path);
    };
    for (const SitePage& page : renderCollectionPages(summaries_, options_)) write(page);
    for (const SitePage& page : searchData(summaries_)) write(page);
    for (const SitePage& page : siteAssets()) write(page);

    // What belongs to no image of this build, and search data and assets of old.
    std::error_code error;
    std::set<std::string> folders;
    for (const auto& [path, recorded] : current_) folders.insert(recorded.folder);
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
            const bool summary = std::string_view(owned) == kSummaries &&
                                 folders.contains(entry.path().stem().string()) && entry.path().extension() == ".json";
            if (!shared.contains(relative) && !summary) stale.push_back(entry.path());
        }
        for (const fs::path& path : stale) report_.filesRemoved += fs::remove(path, error) ? 1 : 0;
    }

    Json images = Json::object();
    for (const auto& [path, recorded] : current_) images[path] = {{"folder", recorded.folder}, {"key", recorded.key}};
    const Json state = {{"format", kSiteFormat}, {"title", options_.title}, {"generator", options_.generator},
                        {"images", std::move(images)}};
    fs::create_directories(folder_ / kStateFolder);
    writeIfChanged(kManifest, dumped(state));
    return report_;
}
