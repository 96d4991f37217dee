// The failures of zarnfs commands.
#pragma once

#include <stdexcept>

// A refusal or failure of a zarnfs command: one line, without the program's
// name, that the program prints on standard error before it exits with 1.
class FsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be copied out as text that gives back its sectors; it
// can still be copied raw.
class TextRefused : public FsError {
public:
    using FsError::FsError;
};

// Words that the command does not take: the program shows the command's
// synopsis from its table.
class UsageError : public FsError {
public:
    UsageError() : FsError("usage") {}
};
