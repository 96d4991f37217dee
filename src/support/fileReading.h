// Reading files whole or in part, with the failures of the file system as
// std::system_error naming the path.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "support/bytes.h"

// An open file descriptor, closed with the object.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads until `buffer` is full or the file ends; returns the byte count.
// Throws std::system_error naming `path`.
std::size_t readFully(int fd, std::span<Byte> buffer, const std::string& path);
