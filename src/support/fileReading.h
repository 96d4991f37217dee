// Reading files whole or in part, with the failures of the file system as
// std::system_error naming the path.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "support/FileDescriptor.h"
#include "support/bytes.h"

// Reads until `buffer` is full or the file ends; returns the byte count.
// Throws std::system_error naming `path`.
std::size_t readFully(int fd, std::span<Byte> buffer, const std::string& path);

// The bytes of the file at `path` (as many as it holds when it is opened), or
// nothing when it can't be opened or read.
std::optional<std::string> wholeFile(const std::filesystem::path& path);
