#include "disk/imageSave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <system_error>

#include "disk/ZarnDisk.h"
#include "support/fileWriting.h"
#include "support/textutil.h"

namespace {

// access(2) says yes to root for any file; a file that nobody may write is
// taken as read-only for root as well.
bool mayWrite(const std::string& path, const struct stat& info) {
    if (::access(path.c_str(), W_OK) != 0) return false;
    return !S_ISREG(info.st_mode) || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

SaveResult refused(SaveResult::Outcome outcome, std::string message) { return {outcome, std::move(message)}; }

std::string noticeFor(const std::string& path, const std::string& kept) {
    return "a save of " + path + " was cut short and may have torn it; the complete new image is in " + kept +
           " (\"cp " + shellWord(kept) + " " + shellWord(path) + " && rm " + shellWord(kept) +
           "\" finishes the save)";
}

// Thrown by the last check before the new image replaces the old one.
struct ChangedMeanwhile {};

}  // namespace

std::optional<std::string> unfinishedSaveNotice(const std::string& path) {
    const std::optional<std::string> kept = unfinishedWriteOf(path);
    if (!kept) return std::nullopt;
    return noticeFor(path, *kept);
}

namespace {

// The one save of an image file: `path` is locked (unless `held` is a lock on
// it already), refused where an earlier save was cut short, where it changed
// since it was read (`changedSinceRead`, asked again under the lock right
// before it is replaced) or where the user may not write it; `write` writes
// it, running its argument right before the file changes.
SaveResult lockedSave(const std::string& path, const FileLock* held, const std::function<bool()>& changedSinceRead,
                      const std::function<void(const BeforeReplacing&)>& write) {
    const std::string resolved = resolveSymlinks(path);
    if (const std::optional<std::string> notice = unfinishedSaveNotice(path)) {
        return refused(SaveResult::Outcome::Unfinished, "Not saved: " + *notice);
    }
    std::optional<FileLock> lock;
    const std::optional<FileIdentity> now = FileIdentity::ofPath(resolved);
    if (held == nullptr || !now || !held->file().sameFile(*now)) {
        try {
            lock = FileLock::take(resolved);
        } catch (const LockBusy&) {
            return refused(SaveResult::Outcome::Busy,
                           "Not saved: " + path + " is being changed by another program; try again");
        } catch (const std::system_error& failure) {
            return refused(SaveResult::Outcome::Failed,
                           "Couldn't save the image to " + path + ": " + failure.code().message());
        }
    }

    const std::string changed = "Not saved: " + path + " changed on disk since it was read; save it under another name";
    struct stat info {};
    if (::stat(resolved.c_str(), &info) == 0) {
        if (changedSinceRead()) return refused(SaveResult::Outcome::ChangedOnDisk, changed);
        if (!mayWrite(resolved, info)) {
            return refused(SaveResult::Outcome::ReadOnly, "Not saved: " + path + " is read-only");
        }
    }
    try {
        write([&] {
            if (changedSinceRead()) throw ChangedMeanwhile{};
        });
    } catch (const ChangedMeanwhile&) {
        return refused(SaveResult::Outcome::ChangedOnDisk, changed);
    } catch (const UnfinishedWrite&) {
        return refused(SaveResult::Outcome::Unfinished, "Not saved: " + unfinishedSaveNotice(path).value_or(path));
    } catch (const std::system_error& failure) {
        return refused(SaveResult::Outcome::Failed,
                       "Couldn't save the image to " + path + ": " + failure.code().message());
    } catch (const std::runtime_error& failure) {
        return refused(SaveResult::Outcome::Failed, "Couldn't save the image to " + path + ": " + failure.what());
    }
    return {};
}

}  // namespace

SaveResult saveImage(ZarnDisk& image, const std::optional<std::string>& target, const FileLock* held) {
    const std::string path = target ? *target : image.getFilename();
    const bool toSource = image.namesSourceFile(path);
    return lockedSave(
        path, held, [&] { return toSource && image.sourceChangedSinceRead(); },
        [&](const BeforeReplacing& beforeReplacing) { image.write(path, beforeReplacing); });
}

SaveResult saveImageFile(const std::string& path, FileParts parts) {
    return lockedSave(
        path, nullptr, [] { return false; },
        [&](const BeforeReplacing& beforeReplacing) { ZarnDisk::writeFile(path, parts, beforeReplacing); });
}
