// The advisory lock (flock) that every program of this system takes on a
// file before it changes it, so that two writers never interleave: the second
// one waits, then sees what the first one wrote.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/FileDescriptor.h"
#include "support/FileIdentity.h"

// The lock could not be had in the time allowed: another program holds it.
class LockBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FileLock {
public:
    // How long a program waits for another one's change to a file.
    static constexpr std::chrono::seconds kPatience{10};

    // Locks the regular file at `path` (links followed) exclusively, waiting
    // at most `patience`; a file put in its place while waiting is locked
    // instead. Nothing when no regular file is there (or it can't be opened
    // to lock it). Throws LockBusy when time runs out, and Interrupted (see
    // checkInterrupt) when an interrupt comes while waiting.
    static std::optional<FileLock> take(const std::string& path, std::chrono::milliseconds patience = kPatience);

    // The file that the lock is on, as it was when it was locked.
    const FileIdentity& file() const { return file_; }

private:
    FileLock(FileDescriptor fd, FileIdentity file) : fd_(std::move(fd)), file_(file) {}

    FileDescriptor fd_;  // the lock goes with the descriptor
    FileIdentity file_;
};
