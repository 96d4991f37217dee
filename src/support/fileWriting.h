// Writing a whole file so that nothing the user has is lost on the way: the new
// contents are complete beside the target before the target changes.
#pragma once

#include <memory>
#include <span>
#include <string>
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

// Makes `parts` the whole contents of the file at `path` (links followed):
// - a device or a pipe is written into as it is;
// - a file with other hard links is rewritten in place, once the complete
//   contents are safe in a temporary file beside it (if the rewriting fails
//   half-way, that file stays and the failure names it);
// - otherwise the complete contents take the file's place in one rename,
//   keeping its permission bits.
// An interrupt abandons the writing until the final step, which it never cuts
// short. Throws std::system_error, or std::runtime_error with the reason in
// its text; the target is then as it was.
void writeFileSafely(const std::string& path, FileParts parts);

// Writes several files as writeFileSafely writes each, but with one sync of
// their file system for them all in place of one for each: every file's
// complete contents wait beside its target until the commit syncs them, and
// only then does any target change. A file that is a device or a pipe is
// written at once. Each waiting file holds a descriptor, so at most
// capacity() wait at a time (as many as the process may open, less a
// margin); adding one more commits those first. Files not committed when the
// batch goes are abandoned, their targets as they were.
class FileBatch {
public:
    FileBatch();
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // Writes `parts` beside the file at `path` (links followed). Throws as
    // writeFileSafely does; the targets stay as they were.
    void add(const std::string& path, FileParts parts);
    // Syncs the waiting files and gives each its place. Throws as
    // writeFileSafely does; an interrupt before the sync has ended leaves
    // every target as it was, and once the files take their places, the
    // commit completes or names the file it failed on.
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
// The zip library writes the new archive beside the old one and renames it
// over it. Throws std::runtime_error with the library's reason, the archive
// unchanged.
void writeFirstArchiveMember(const std::string& path, FileParts parts);

// The zip library's text for one of its error codes (as zip_open reports them).
std::string zipErrorText(int code);
