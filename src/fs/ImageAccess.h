// How zarnfs reaches an image: the IMAGE[/P] word, reading the image, the
// platter's catalog, and the one save that every change goes through.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/ZarnDisk.h"
#include "fs/FsError.h"
#include "support/FileLock.h"

// The image path and the 0-based platter of an IMAGE[/P] word: the whole word
// when it names an existing file; else, when it ends in "/" and digits, the
// part before them and that platter; else the whole word and platter 1.
struct ImageWord {
    std::string path;
    int platter = 0;
    bool platterNamed = false;  // the word ended in "/" and a platter number
};
ImageWord parseImageWord(std::string_view word);

class ImageAccess {
public:
    enum class Purpose { read, change };

    // Reads the image of the word and checks its platter. For a change it
    // first locks the image file (FileLock), which it holds until the change
    // is saved, so that a change by another program made meanwhile is never
    // lost; it also refuses a write-protected image, one read from a zip
    // archive, and one whose earlier save was cut short. A read only tells
    // of such a save, on standard error.
    ImageAccess(std::string_view word, Purpose purpose);

    ZarnDisk& disk() { return disk_; }
    int platter() const { return word_.platter; }
    Catalog& catalog() { return disk_.catalog.at(static_cast<std::size_t>(word_.platter)); }
    // The platter's catalog, refused with a line when the platter has none or
    // its header is damaged.
    Catalog& requireCatalog();
    // Why a platter's catalog cannot be used (it has none, or its header is
    // damaged), or none when it can.
    std::optional<std::string> catalogProblem(int platter);
    // True when the word named the platter.
    bool platterNamed() const { return word_.platterNamed; }
    // The image's path, with the platter ("d.zarn/2") on an image of several
    // platters.
    std::string where() const;

    // Writes the changed image back through the atomic save.
    void save();

private:
    ImageWord word_;
    std::optional<FileLock> lock_;
    ZarnDisk disk_;
};

// Writes a whole image to `path` through the image's one atomic save;
// `held` is the lock on the file, where the caller holds it (see saveImage).
void writeImageFile(ZarnDisk& disk, const std::string& path, const FileLock* held = nullptr);
// Writes a new image file made of `parts` to `path` through the same save.
void writeImageFile(const std::string& path, FileParts parts);
