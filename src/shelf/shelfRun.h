// The walk that every zarnshelf subcommand makes: the files under the paths,
// each read (or found in the cache) on one of several workers, and handed to
// the subcommand in path order, with progress shown on a terminal.
#pragma once

#include <any>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/ZarnDisk.h"
#include "shelf/ImageRecord.h"
#include "shelf/recordFields.h"
#include "support/MessageSink.h"

struct ShelfSettings {
    std::vector<std::string> paths;
    std::size_t jobs = 1;
    bool progress = false;  // redraw a progress line on standard error
    std::optional<std::filesystem::path> cache;
    bool listings = false;  // the subcommand reads the files' listings
    bool statements = true;  // it reads the programs' statement fingerprints (catalog and find do not)
    // The take reads the platters' and files' records. Else they and the
    // listings are let go on the worker once rendered (where they were made,
    // which is cheaper than on the calling thread), and the take finds only
    // the image's record and `problems`.
    bool records = true;
};

// One image of the collection as the subcommand receives it.
struct ShelfImage {
    std::string path;  // as found under the path given
    ImageRecord record;
    FileListings listings;  // filled only when the settings ask for listings
    std::any prepared{};  // what RecordRendering::prepare made of the image's text
    bool problems = false;  // hasProblems(record), as the worker found
};

// What the walk met besides the images it handed over.
struct ShelfTally {
    std::size_t images = 0;      // records handed over
    std::size_t unreadable = 0;  // of which the image could not be read
    std::vector<std::string> problems;  // paths or folders that could not be read, one line each
};

// What a subcommand makes of one image on the worker that read it (its
// output text, say): called on several threads at once.
using ShelfRender = std::function<std::string(const ShelfImage& image)>;
// What the subcommand does with each image and its rendering, on the calling
// thread, in path order. The image is the taker's: it may move out what it
// keeps.
using ShelfTake = std::function<void(ShelfImage& image, const std::string& rendered)>;

// Reads the image at `path` as the walk reads it: known by its first bytes,
// not its name, an archive's first member or the file itself. Throws
// ImageUnreadable (after its line to `said`) or std::system_error.
void readShelfImage(const std::string& path, ZarnDisk& disk, MessageSink& said);

// Walks the collection: each image is rendered on a worker, then taken in
// path order. Throws std::system_error when the cache can't be opened.
ShelfTally walkShelf(const ShelfSettings& settings, const ShelfRender& render, const ShelfTake& take);

// A subcommand's text of an image that depends on the image's record alone,
// but for its path, which stands in the text's path slots (recordFields.h).
// The walk puts the path in; with a cache it keeps the text under `name`, so
// that an image the cache knows is neither decoded nor written again.
struct RecordRendering {
    std::string name;  // one per kind of text: letters, digits and dashes
    RecordFormat format = RecordFormat::jsonl;  // how the path is written in the slots
    bool placesPath = true;  // false: a text without path slots (bytes of any value), handed over as made
    std::function<std::string(const ImageRecord& record)> render;
    // When given: what the take needs of the text, made of it on the worker
    // (ShelfImage::prepared), on several at once. None for a text kept in the cache that the
    // subcommand can't read (an older form of it): that one is made again.
    std::function<std::any(std::string_view text)> prepare;
};

// Walks the collection as walkShelf does, with each image's text made by
// `rendering`. The take finds only the image's path, `problems` and error:
// the records are let go on the workers, whatever the settings say.
ShelfTally walkShelfRendered(const ShelfSettings& settings, const RecordRendering& rendering, const ShelfTake& take);
