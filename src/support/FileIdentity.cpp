/*
 * Builds identities from stat results; ofPath follows links, as stat does, and gives nothing when
 * stat fails.
 */
#include "support/FileIdentity.h"

FileIdentity FileIdentity::of(const struct stat& info) {
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

std::optional<FileIdentity> FileIdentity::ofPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return of(info);
}
