// A collection of images: the files under the paths a user gives, and how
// each is known to be an image (by its first bytes, not its name).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "support/bytes.h"

// The files found under the paths, each as found under the path given (a
// folder's files as the folder's path, "/", and the rest), sorted by path
// bytes, each once. Folders are searched recursively; a symbolic link to a
// folder found inside one is not followed, so a loop can't happen (a path
// given is followed, whatever it is). `problems` gets a line for each path
// or folder that can't be read.
std::vector<std::string> collectionFiles(const std::vector<std::string>& paths, std::vector<std::string>& problems);

enum class FileKind {
    image,    // starts as a Zarn image: "WANG" and a NUL
    archive,  // starts as a zip archive: "PK", 3, 4
    other,
};

// What the first bytes of a file say it is.
FileKind kindOfFile(std::span<const Byte> firstBytes);
// The bytes that kindOfFile needs.
inline constexpr std::size_t kKindBytes = 5;
