// zarnfs: creates Zarn images and moves files between host and disk, one
// subcommand per run (new, put, get, rm, mv), in the style of git or mtools.
#pragma once

#include <string>
#include <vector>

// Runs zarnfs with the process arguments (argv[0] included): output on
// standard output, one line per message on standard error. Returns 0 when the
// whole command succeeded and 1 for any refusal or failure; a command that
// changes an image saves it only when it succeeded.
int zarnfsMain(const std::vector<std::string>& arguments);
