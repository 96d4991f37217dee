// A file written beside its target and given a name only once it is complete.
// Where the file system allows it, it is created without any name (Linux
// O_TMPFILE), so it vanishes if the program dies before it is complete; else
// it carries a hidden temporary name from the start.
#pragma once

#include <sys/types.h>

#include <string>

class TemporaryFile {
public:
    // Creates the file in `folder` with the permission bits `mode`; `base` is
    // the target's file name, which temporary names are made from. Throws
    // std::system_error.
    TemporaryFile(const std::string& folder, const std::string& base, mode_t mode);
    // Closes the file; removes it unless it was kept.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    // Gives the complete file the name `path`, where nothing is yet; false
    // when something is there or the file already has a temporary name.
    bool nameAs(const std::string& path);
    // Gives the complete file a hidden temporary name beside the target, if
    // it has none yet, and returns its path.
    const std::string& temporaryName();
    // The file is not removed when this object goes: it was renamed, or it is
    // to be kept.
    void keep() { kept_ = true; }

private:
    bool linkUnnamed(const std::string& path);

    int fd_ = -1;
    std::string folder_;
    std::string base_;
    std::string path_;  // empty while the file has no name
    bool kept_ = false;
};
