// The failures of zarnfs commands.
#pragma once

#include "compose/hostFiles.h"

// A refusal or failure of a zarnfs command: one line, without the program's
// name, that the program prints on standard error before it exits with 1.
// What host files refuse is one of them.
using FsError = HostFileError;

// Words that the command does not take: the program shows the command's
// synopsis from its table.
class UsageError : public FsError {
public:
    UsageError() : FsError("usage") {}
};
