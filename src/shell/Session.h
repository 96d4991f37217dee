// The shell's state for one run of the program. The loop owns it and the
// dispatcher hands it to every command it runs.
#pragma once

#include <string>

struct Session {
    // The platter a command works on when its word carries no platter suffix (0-based).
    int default_platter = 0;
    // HTML output mode, set once from the "-html" flag.
    bool generate_html = false;
    // The last path component of the program's invoked path.
    std::string basename;
};
