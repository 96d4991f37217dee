// Writing a whole file so that nothing the user has is lost on the way: the new
// contents are complete beside the target before the target changes.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "support/bytes.h"

// Throw std::system_error for the current errno; `what` (a path) goes in
// front of its text.
[[noreturn]] void throwErrno();
[[noreturn]] void throwErrno(const std::string& what);

// The contents of a file, written one part after the other.
using FileParts = std::span<const std::span<const Byte>>;

// Follows symbolic links, also a last one that names a file not there yet,
// and gives the path of the file that writing to `path` is meant to change.
std::string resolveSymlinks(const std::string& path);

// A file rewritten in place keeps its complete new contents in a recovery
// file until the rewriting is done: beside it ("disk.zarn.zarn-save"), or in
// the temporary folder when its own folder may not be written. A recovery
// file that is still there tells that a rewriting was cut short (the program
// was killed): the file may be torn, and the recovery file holds what it
// was to become.
// The recovery file of the file at `path` (links followed), if there is one.
std::optional<std::string> unfinishedWriteOf(const std::string& path);

// writeFileSafely refuses to start where a recovery file is: it would be lost.
class UnfinishedWrite : public std::runtime_error {
public:
    UnfinishedWrite(const std::string& target, const std::string& kept)
        : std::runtime_error(target + ": an earlier save was cut short; its complete contents are in " + kept),
          kept_(kept) {}
    const std::string& kept() const { return kept_; }

private:
    std::string kept_;
};

// Runs once the new contents are complete, right before the target changes;
// it may throw to leave the target as it is.
using BeforeReplacing = std::function<void()>;

// Makes `parts` the whole contents of the file at `path` (links followed):
// - a device or a pipe is written into as it is;
// - a file that the complete new contents can't simply replace (it has other
//   hard links, its owner or group can't be given to a new file, or its
//   folder may not be written) is rewritten in place, with a recovery file
//   (see above) until that is done; if the rewriting fails half-way, the
//   recovery file stays and the failure names it;
// - otherwise the complete contents take the file's place in one rename,
//   keeping its owner, group and permission bits;
// - where no file is yet, the new one is created, never in place of one that
//   appeared meanwhile (std::system_error EEXIST).
// Refuses (UnfinishedWrite) where a recovery file of the target is. An
// interrupt abandons the writing until the final step, which it never cuts
// short. Throws std::system_error, or std::runtime_error with the reason in
// its text; the target is then as it was.
void writeFileSafely(const std::string& path, FileParts parts, const BeforeReplacing& beforeReplacing = {});

// Creates the file `name` in the folder open as `folderFd` (`folderPath`
// names it in messages) with `parts`: complete before it gets its name, never
// through a link that is there. Without `replace` nothing there is replaced
// (std::system_error EEXIST); with it, whatever has the name is replaced
// itself (a link, not the file it points to).
void writeNewFileIn(int folderFd, const std::string& folderPath, const std::string& name, FileParts parts,
                    bool replace);

// Stores `parts` as the first member of the zip archive at `path`, under that
// member's name, keeping every other member; an archive that isn't there yet
// is created with one member named after it ("disk.zip" holds "disk.zarn").
// The new archive is made in memory and written by writeFileSafely, with all
// that it promises. Throws std::runtime_error with the zip library's reason,
// or as writeFileSafely does; the archive is then unchanged.
void writeFirstArchiveMember(const std::string& path, FileParts parts, const BeforeReplacing& beforeReplacing = {});

// The zip library's text for one of its error codes (as zip_open reports them).
std::string zipErrorText(int code);
