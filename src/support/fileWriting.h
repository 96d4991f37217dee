// Writing a whole file so that nothing the user has is lost on the way: the new
// contents are complete beside the target before the target changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/bytes.h"

// Throw std::system_error for the current errno; `what` (a path) goes in
// front of its text.
[[noreturn]] void throwErrno();
[[noreturn]] void throwErrno(const std::string& what);

// The contents of a file, written one part after the other.
using FileParts = std::span<const std::span<const Byte>>;

// Bytes that stand at an offset of a file that is zero elsewhere.
struct FilePiece {
    std::size_t offset;
    std::span<const Byte> bytes;
};

// The parts of a file of `size` bytes that are zero but for `pieces` (in
// ascending order of offset, none overlapping another or the end): the pieces,
// and between them views of one shared block of zeros, so that a file of any
// size is written from a few bytes of memory.
std::vector<std::span<const Byte>> partsWithZeros(std::size_t size, std::span<const FilePiece> pieces);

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

// Makes `content` the whole contents of the file at `path`, created where
// none is, in place and without a sync: a reader may meet it half-written,
// and a failure or the program's death may leave it so. Only for files that
// can be made again, whose writer notes elsewhere that they are not yet done.
// Throws std::system_error naming the path.
void overwriteFile(const std::string& path, std::string_view content);

// Makes `content` the whole contents of the file at `path` (a link there is
// replaced itself): complete under a temporary name, it takes the file's
// place in one rename, but without a sync: a reader never meets it
// half-written, and after a crash of the system it may be empty. Only for
// files that can be made again. Throws std::system_error.
void replaceFileUnsynced(const std::string& path, std::string_view content);

// Creates the file `name` in the folder open as `folderFd` (`folderPath`
// names it in messages) with `parts`: complete before it gets its name, never
// through a link that is there. Without `replace` nothing there is replaced
// (std::system_error EEXIST); with it, whatever has the name is replaced
// itself (a link, not the file it points to).
void writeNewFileIn(int folderFd, const std::string& folderPath, const std::string& name, FileParts parts,
                    bool replace);

// A failure to write one of several files, which names it.
class FileWriteFailure : public std::system_error {
public:
    FileWriteFailure(std::string path, std::error_code code) : std::system_error(code), path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Writes several new files as writeNewFileIn writes each, but with one sync
// of their file system for them all in place of one for each: every file's
// complete contents wait in its folder, without their name, until the commit
// syncs them, and only then does any of them get its name. Each waiting file
// holds a descriptor, so at most capacity() wait at a time (as many as the
// process may open, less a margin); adding one more commits those first.
// Files not committed when the batch goes are abandoned. Failures are thrown
// as FileWriteFailure, naming the file.
class FileBatch {
public:
    FileBatch();
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // Writes `parts` as the file `name` in the folder open as `folderFd`
    // (kept open by the caller until the commit); `folderPath` names it in
    // messages. With `replace` the file takes the place of whatever has the
    // name (a link is replaced itself); without it, nothing there is replaced
    // (EEXIST at the commit).
    void add(int folderFd, const std::string& folderPath, const std::string& name, FileParts parts, bool replace);
    // Syncs the waiting files and names each. An interrupt before the sync
    // has ended leaves every target as it was; once the files get their
    // names, the commit completes or names the file it failed on.
    void commit();
    std::size_t capacity() const { return capacity_; }

private:
    struct Pending;
    std::vector<std::unique_ptr<Pending>> pending_;
    std::size_t capacity_;
};

// Stores `parts` as the first member of the zip archive at `path`, under that
// member's name, keeping every other member; an archive that isn't there yet
// is created with one member named after it ("disk.zip" holds "disk.zarn").
// The new archive is made in memory and written by writeFileSafely, with all
// that it promises. Throws std::runtime_error with the zip library's reason,
// or as writeFileSafely does; the archive is then unchanged.
void writeFirstArchiveMember(const std::string& path, FileParts parts, const BeforeReplacing& beforeReplacing = {});

// The zip library's text for one of its error codes (as zip_open reports them).
std::string zipErrorText(int code);
