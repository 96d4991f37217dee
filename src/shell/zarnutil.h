// Module zarnutil: program entry, the interactive loop and command-line splitting,
// and the program-wide state that the commands share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ZarnDisk;

namespace zarnutil {

// The platter a command works on when its word carries no platter suffix (0-based).
extern int default_platter;
// HTML output mode, set once from the "-html" flag.
extern bool generate_html;
// The last path component of the program's invoked path.
extern std::string basename;

}  // namespace zarnutil

// Runs the program with the process arguments (argv[0] included); returns the exit status.
int mainloop(const std::vector<std::string>& arguments);

// Splits and runs one command line. An end-of-program request and any failure
// other than an interrupt pass out to the caller.
void command(ZarnDisk& image, std::string_view line);

// Splits a command line into words (quoting, redirection operators as words of
// their own). Quoted words lose their quotes. Exposed for tests.
std::vector<std::string> splitCommandLine(std::string_view line);
