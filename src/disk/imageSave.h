// Saving an image to a file, refusing what would destroy what the user has.
#pragma once

#include <optional>
#include <string>

#include "support/FileLock.h"
#include "support/fileWriting.h"

class ZarnDisk;

struct SaveResult {
    enum class Outcome {
        Saved,
        ChangedOnDisk,  // the image's own file was changed by someone else since it was read
        ReadOnly,       // the target exists and the user may not write it
        Busy,           // another program is changing the target and did not finish in time
        Unfinished,     // an earlier save of the target was cut short; its recovery file is there
        Failed,         // the file system or the zip library refused
    };
    Outcome outcome = Outcome::Saved;
    // One line that tells the user why nothing was saved; empty when saved.
    std::string message;

    explicit operator bool() const { return outcome == Outcome::Saved; }
};

// Writes the image to `target`, or to the file it was read from when none is
// given (ZarnDisk::write: a ".zip" target gets the image as its first member).
// The target is locked while it is checked and written (FileLock), unless
// `held` is a lock on it already (taken before the image was read, so that
// nobody changed it since). Refuses to replace the file the image was read
// from when it changed on disk since (checked under the lock, right before
// the new image replaces it), a target that the user may not write (for
// every user, root included, a file without any write permission bit), and a
// target whose earlier save was cut short (see unfinishedSaveNotice). When it
// is not saved, the files and the dirty flag are as they were. An interrupt
// before the final step abandons the save (Interrupted); once that step
// begins, it completes.
SaveResult saveImage(ZarnDisk& image, const std::optional<std::string>& target, const FileLock* held = nullptr);

// Where a save of the image file at `path` was cut short (the program was
// killed while it rewrote the file in place), one line that tells so and how
// to finish it; nothing otherwise. The line starts in lower case, for the
// program to put its own word in front.
std::optional<std::string> unfinishedSaveNotice(const std::string& path);

// Writes a new image file made of `parts` to `path` (ZarnDisk::writeFile),
// with saveImage's lock and its refusals of a target that the user may not
// write or whose earlier save was cut short.
SaveResult saveImageFile(const std::string& path, FileParts parts);
