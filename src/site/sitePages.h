// The pages of a published collection: one per image, per platter and per
// cataloged file, and the collection's own pages (the index, search, the
// page that answers the links of an HTML catalog listing). Every page is
// plain HTML that reads well without JavaScript and links relatively, so that
// the folder works from any web host and straight from the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "site/SiteModel.h"

struct SiteOptions {
    std::string title = "Disk collection";
    std::string generator;  // the program and its version, for the footer
};

// One file of the site: its path below the site's folder ("/" between parts)
// and its whole content.
struct SitePage {
    std::string path;
    std::string content;
};

// The distinct words of a file's lines as search finds them (searchWords),
// each with the anchor of the line where it first stands.
struct FileWords {
    std::string text;                   // the words, each ended by a line feed
    std::vector<std::int32_t> anchors;  // one per word, in the same order
};

// What the collection's pages need of one cataloged file.
struct FileSummary {
    int platter = 1;         // from 1
    std::string nameBytes;   // Latin-1, trailing blanks removed
    std::string name;        // UTF-8, as the catalog listing shows it
    std::string href;        // its page, from the site's folder
    SiteFormat format = SiteFormat::unknown;
    bool scratched = false;
    bool bad = false;
    // The listing's lines that search reads, and the anchor of each (the
    // BASIC line number, or the line's position from 1); 0 where a line has
    // none of its own.
    TextLines lines;
    std::vector<long> anchors;
    // The words of `lines` for the word index, found on the worker that lays
    // the image out; none where they are still to be found.
    std::optional<FileWords> words;
    // `lines` as the search data and the site's record write them
    // (appendScriptLines), made on the worker that lays the image out, which
    // then drops `lines`: a collection has millions of them, too many to
    // escape and free on one thread. None where `lines` are to be read.
    std::optional<std::string> scriptLines;
};

// What the collection's pages need of one image.
struct ImageSummary {
    std::string path;
    std::string folder;  // below img/
    std::string label;
    std::string media;
    int platters = 0;
    bool unreadable = false;
    bool problems = false;
    std::vector<FileSummary> files;
};

struct RenderedImage {
    ImageSummary summary;
    std::vector<SitePage> pages;  // paths below img/<folder>/
};

// The pages of one image. Depends on nothing but the image and the options,
// so that images can be laid out on several threads at once. The image is
// taken: its listings become the summary's lines.
RenderedImage renderImage(SiteImage image, const SiteOptions& options);

// A listing line as page text: HTML-escaped, each control character shown as
// a one-character stand-in (its Unicode control picture) that names its byte,
// so that columns stay aligned.
std::string pageText(std::string_view text);
// The same, added to the end of `html`.
void appendPageText(std::string& html, std::string_view text);

// The collection's pages: index.html (sorted by path), search.html and
// vmedia.html. `images` is sorted by path.
std::vector<SitePage> renderCollectionPages(const std::vector<ImageSummary>& images, const SiteOptions& options);

// The name of a format, as pages and search show it.
std::string formatName(SiteFormat format);
