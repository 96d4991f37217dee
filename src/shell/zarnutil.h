// Module zarnutil: program entry, the interactive loop and one-shot mode.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ZarnDisk;
struct Session;

// Runs the program with the process arguments (argv[0] included); returns the exit status.
int mainloop(const std::vector<std::string>& arguments);
// Closes standard output at the very end; a failure to write what it still
// held is told on the error stream and turns `status` into 1.
int closeStandardOutput(int status);

// Splits and runs one command line with its redirection. An end-of-program
// request and any failure other than an interrupt pass out to the caller.
void command(Session& session, ZarnDisk& image, std::string_view line);
