// What tells one file from another and shows that it changed: its device,
// inode, size and modification time, as the file system reports them.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity of(const struct stat& info);
    // The identity of the file at `path` (links followed); nothing when there is none.
    static std::optional<FileIdentity> ofPath(const std::string& path);

    // The same file (device and inode), changed or not.
    bool sameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    // The same file, with the same size and modification time.
    bool unchangedFrom(const FileIdentity& other) const {
        return sameFile(other) && size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};
