// Builds a site in a folder, and brings a site built there before up to date
// with as little work as it can: an image whose pages were made from the same
// content is neither laid out nor written again, a page of an image laid out
// again is written only when its content differs from what the folder holds,
// the collection's pages and search data are made again only when what they
// show changed, and the pages of images that are gone are removed.
//
// The folder's own state (which image was laid out from what, what its pages
// hold for the collection's pages and search, and what the collection's pages
// were made from) stays in a hidden folder ".zarnshelf" inside it. Pages are
// written straight under their names, without a sync: they can always be made
// again. What is being written is noted in that folder first and the note
// dropped once the state that names it is recorded, so a build that was cut
// short leaves nothing that the next build takes as done. The builder owns
// the folders img/, search/ and assets/, the pages index.html, search.html
// and vmedia.html and that hidden folder; anything else a user puts in the
// folder is left alone.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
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
    // still there. May be asked from several threads at once.
    bool upToDate(const std::string& path, const std::string& key) const;
    // The key that the image at `path` was laid out from, when the site
    // records one.
    std::optional<std::string> recordedKey(const std::string& path) const;
    // What the images of the collection were (a digest of whatever decides
    // their keys together), as the last build recorded it, and as this build
    // records it: when it is the same, so is each image's key.
    const std::string& recordedContents() const { return recordedContents_; }
    void recordContents(std::string contents) { contents_ = std::move(contents); }
    // Keeps the pages of an image that is up to date as they are.
    void keep(const std::string& path);
    // Writes the pages of an image laid out anew (those whose content
    // differs), and removes those it no longer has. Images of distinct
    // folders may be written from several threads at once.
    void writePages(const RenderedImage& image);
    // Takes an image whose pages were written, in the order of the collection.
    void add(ImageSummary summary, const std::string& key);
    // Both of the above.
    void add(const RenderedImage& image, const std::string& key);
    // Writes the collection's pages, the search data and the assets when what
    // they show changed, removes what belongs to no image of this build, and
    // records the state.
    SiteReport finish();

private:
    // Notes that the pages of `what` (an image's folder, or the collection)
    // are about to change, before any of them does.
    void beginWriting(const std::string& what);
    void writeIfChanged(const std::string& relative, std::string_view content, bool fresh, SiteReport& counts) const;
    void claimFolder(const std::string& path, const std::string& folder);
    std::string collectionDigest() const;

    std::filesystem::path folder_;
    SiteOptions options_;
    // What the last build recorded: for each image path, its folder and key.
    struct Recorded {
        std::string folder;
        std::string key;
    };
    std::map<std::string, Recorded> recorded_;
    std::string recordedContents_;
    std::string contents_;
    std::string recordedCollection_;  // the digest of what the collection's pages were made from
    std::map<std::string, Recorded> current_;
    std::map<std::string, std::string> folderOwners_;  // lower-case folder -> image path
    std::vector<ImageSummary> summaries_;     // of the images laid out
    std::vector<std::string> keptFolders_;    // of the images kept, whose summaries are read when needed
    std::mutex writing_;  // for the note of what is being written, and the counts
    bool noted_ = false;  // the note of this build was started
    SiteReport report_;
};
