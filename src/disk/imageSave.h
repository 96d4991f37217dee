// Saving an image to a file, refusing what would destroy what the user has.
#pragma once

#include <optional>
#include <string>

#include "support/fileWriting.h"

class ZarnDisk;

struct SaveResult {
    enum class Outcome {
        Saved,
        ChangedOnDisk,  // the image's own file was changed by someone else since it was read
        ReadOnly,       // the target exists and the user may not write it
        Failed,         // the file system or the zip library refused
    };
    Outcome outcome = Outcome::Saved;
    // One line that tells the user why nothing was saved; empty when saved.
    std::string message;

    explicit operator bool() const { return outcome == Outcome::Saved; }
};

// Writes the image to `target`, or to the file it was read from when none is
// given (ZarnDisk::write: a ".zip" target gets the image as its first member).
// Refuses to replace the file the image was read from when it changed on disk
// since, and a target that the user may not write (for every user, root
// included, a file without any write permission bit). When it is not saved,
// the files and the dirty flag are as they were. An interrupt before the
// final step abandons the save (Interrupted); once that step begins, it
// completes.
SaveResult saveImage(ZarnDisk& image, const std::optional<std::string>& target);

// Writes a new image file made of `parts` to `path` (ZarnDisk::writeFile),
// with saveImage's refusal of a target that the user may not write.
SaveResult saveImageFile(const std::string& path, FileParts parts);
