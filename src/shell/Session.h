// The shell's state for one run of the program. The loop owns it and the
// dispatcher hands it to every command it runs.
#pragma once

#include <string>

#include "handlers/handlerList.h"

struct Session {
    // The platter a command works on when its word carries no platter suffix (0-based).
    int default_platter = 0;
    // HTML output mode, set once from the "-html" flag.
    bool generate_html = false;
    // The last path component of the program's invoked path.
    std::string basename;
    // The program's file-content handlers, for the whole run.
    HandlerList handlers;

    // One-shot mode's exit status: 0 when the command did what was asked,
    // 1 when it could not, 2 when it ran and found a problem (a failed check,
    // a difference in a comparison). "Could not" outranks "found a problem".
    int exitStatus = 0;
    void couldNot() { exitStatus = 1; }
    void foundProblem() {
        if (exitStatus == 0) exitStatus = 2;
    }
};
