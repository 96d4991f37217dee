#include "disk/imageSave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include "disk/ZarnDisk.h"
#include "support/fileWriting.h"

namespace {

// access(2) says yes to root for any file; a file that nobody may write is
// taken as read-only for root as well.
bool mayWrite(const std::string& path, const struct stat& info) {
    if (::access(path.c_str(), W_OK) != 0) return false;
    return !S_ISREG(info.st_mode) || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

SaveResult refused(SaveResult::Outcome outcome, std::string message) { return {outcome, std::move(message)}; }

// Runs `write`, which writes the image to `path`, and says how it went.
template <typename Write>
SaveResult written(const std::string& path, Write write) {
    try {
        write();
    } catch (const std::system_error& failure) {
        return refused(SaveResult::Outcome::Failed,
                       "Couldn't save the image to " + path + ": " + failure.code().message());
    } catch (const std::runtime_error& failure) {
        return refused(SaveResult::Outcome::Failed, "Couldn't save the image to " + path + ": " + failure.what());
    }
    return {};
}

// The refusal of a target that the user may not write, if it is one.
std::optional<SaveResult> readOnlyRefusal(const std::string& path, const std::string& resolved,
                                          const struct stat& info) {
    if (mayWrite(resolved, info)) return std::nullopt;
    return refused(SaveResult::Outcome::ReadOnly, "Not saved: " + path + " is read-only");
}

}  // namespace

SaveResult saveImage(ZarnDisk& image, const std::optional<std::string>& target) {
    const std::string path = target ? *target : image.getFilename();
    const std::string resolved = resolveSymlinks(path);
    struct stat info {};
    if (::stat(resolved.c_str(), &info) == 0) {
        if (image.namesSourceFile(path) && image.sourceChangedSinceRead()) {
            return refused(SaveResult::Outcome::ChangedOnDisk,
                           "Not saved: " + path + " changed on disk since it was read; save it under another name");
        }
        if (std::optional<SaveResult> readOnly = readOnlyRefusal(path, resolved, info)) return *readOnly;
    }
    return written(path, [&] { image.write(path); });
}

SaveResult saveImageFile(const std::string& path, FileParts parts) {
    const std::string resolved = resolveSymlinks(path);
    struct stat info {};
    if (::stat(resolved.c_str(), &info) == 0) {
        if (std::optional<SaveResult> readOnly = readOnlyRefusal(path, resolved, info)) return *readOnly;
    }
    return written(path, [&] { ZarnDisk::writeFile(path, parts); });
}
