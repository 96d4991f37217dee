// zarnshelf: a whole collection of images at once, one subcommand per run
// (catalog, find), in the style of zarnfs.
#pragma once

#include <string>
#include <vector>

// Runs zarnshelf with the process arguments (argv[0] included): records and
// matches on standard output, messages and progress on standard error.
// Returns the exit status that the subcommand's manual page gives.
int zarnshelfMain(const std::vector<std::string>& arguments);
