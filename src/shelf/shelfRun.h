// The walk that every zarnshelf subcommand makes: the files under the paths,
// each read (or found in the cache) on one of several workers, and handed to
// the subcommand in path order, with progress shown on a terminal.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shelf/ImageRecord.h"

struct ShelfSettings {
    std::vector<std::string> paths;
    std::size_t jobs = 1;
    bool progress = false;  // redraw a progress line on standard error
    std::optional<std::filesystem::path> cache;
    bool listings = false;  // the subcommand reads the files' listings
};

// One image of the collection as the subcommand receives it.
struct ShelfImage {
    std::string path;  // as found under the path given
    ImageRecord record;
    FileListings listings;  // filled only when the settings ask for listings
};

// What the walk met besides the images it handed over.
struct ShelfTally {
    std::size_t images = 0;      // records handed over
    std::size_t unreadable = 0;  // of which the image could not be read
    std::vector<std::string> problems;  // paths or folders that could not be read, one line each
};

// Walks the collection and calls `take` for each image in path order; throws
// std::system_error when the cache can't be opened.
ShelfTally walkShelf(const ShelfSettings& settings, const std::function<void(ShelfImage&)>& take);
