// Builds a site in a folder, and brings a site built there before up to date
// with as little writing as it can: a file is written only when its content
// differs from what the folder holds, an image whose pages were made from the
// same content is not laid out again, and the pages of images that are gone
// are removed.
//
// The folder's own state (which image was laid out from what, and what its
// pages hold for the collection's pages and search) stays in a hidden folder
// ".zarnshelf" inside it. The builder owns the folders img/, search/ and
// assets/, the pages index.html, search.html and vmedia.html and that hidden
// folder; anything else a user puts in the folder is left alone.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "site/sitePages.h"

// The folder can't take a site: it holds files that no build made.
class SiteRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SiteReport {
    std::size_t imagesLaidOut = 0;
    std::size_t imagesKept = 0;  // unchanged since the last build
    std::size_t filesWritten = 0;
    std::size_t filesUnchanged = 0;
    std::size_t filesRemoved = 0;
};

class SiteBuilder {
public:
    // A folder that does not exist yet, an empty one, or one that a build
    // made before; SiteRefused for any other.
    SiteBuilder(std::filesystem::path folder, SiteOptions options);

    // True when the image at `path` was laid out from `key` (whatever decides
    // its pages: its content, the copies and versions linked from them) by
    // this version of the builder with the same options, and its pages are
    // still there.
    bool upToDate(const std::string& path, const std::string& key) const;
    // Keeps the pages of an image that is up to date as they are.
    void keep(const std::string& path);
    // Writes the pages of an image laid out anew (those whose content differs).
    void add(const RenderedImage& image, const std::string& key);
    // Writes the collection's pages, the search data and the assets, removes
    // what belongs to no image of this build, and records the state.
    SiteReport finish();

private:
    void writeIfChanged(const std::string& relative, std::string_view content);
    void claimFolder(const std::string& path, const std::string& folder);

    std::filesystem::path folder_;
    SiteOptions options_;
    // What the last build recorded: for each image path, its folder and key.
    struct Recorded {
        std::string folder;
        std::string key;
    };
    std::map<std::string, Recorded> recorded_;
    std::map<std::string, Recorded> current_;
    std::map<std::string, std::string> folderOwners_;  // lower-case folder -> image path
    std::vector<ImageSummary> summaries_;
    SiteReport report_;
};
