// A file written beside its target and given a name only once it is complete.
// Where the file system allows it, it is created without any name (Linux
// O_TMPFILE), so it vanishes if the program dies before it is complete; else
// it carries a hidden temporary name from the start. Its folder is reached
// through a descriptor, so a link planted in the folder's path later changes
// nothing, and no name inside the folder is ever followed as a link.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

class TemporaryFile {
public:
    // Creates the file in the folder open as `folderFd` (kept open by the
    // caller while this object lives), with the permission bits `mode`, or
    // those of any new file (0666 less the umask) when none is given;
    // `folderPath` names the folder in messages, and `base` is the target's
    // file name, which temporary names are made from. Throws std::system_error.
    TemporaryFile(int folderFd, std::string folderPath, std::string base, std::optional<mode_t> mode);
    // Closes the file; removes it unless it was kept.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    // Gives the complete file the name `name` in its folder where nothing is
    // yet, not even a link; false (with errno) when that can't be done,
    // EEXIST when something is there. The file then stays.
    bool nameAs(const std::string& name);
    // Gives the complete file the name `name` in its folder in one rename, in
    // place of whatever has that name (a link is replaced, not followed).
    // Throws std::system_error.
    void replace(const std::string& name);
    // The file's path for messages: its folder's path and its name.
    std::string path() const { return folderPath_ + "/" + name_; }
    // The file stays when this object goes.
    void keep() { kept_ = true; }

private:
    bool linkUnnamed(const std::string& name);
    // Gives the file a hidden temporary name, if it has none yet.
    void nameTemporarily();

    int fd_ = -1;
    int folderFd_ = -1;
    std::string folderPath_;
    std::string base_;
    std::string name_;  // empty while the file has no name
    bool kept_ = false;
};
