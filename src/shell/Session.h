// The shell's state for one run of the program. The loop owns it and the
// dispatcher hands it to every command it runs.
#pragma once

#include <string>
#include <string_view>

#include "handlers/handlerList.h"
#include "support/printer.h"

struct Session {
    // The platter a command works on when its word carries no platter suffix (0-based).
    int default_platter = 0;
    // HTML output mode, set once from the "-html" flag.
    bool generate_html = false;
    // The last path component of the program's invoked path.
    std::string basename;
    // One command from the command line rather than lines typed at a prompt.
    bool oneShot = false;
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

    // Where the lines go that say why a command could not do what was asked.
    // In one-shot mode that is standard error, so that standard output (or
    // the file a script sends it to) holds the command's output alone; what
    // standard output holds so far is flushed first, to keep the order of
    // the lines when both streams go to one place. At the prompt it is
    // `usual`, where such lines have always gone: the command's output
    // destination, or for the shell's own lines the console.
    Printer& errors(Printer& usual) const;
    Printer& errors() const { return errors(out()); }
    // Prints a line that says why the command could not do what was asked,
    // and notes that it could not. (Lines that other code prints as output
    // reach the same place through an OutputRedirect to errors().)
    void refuse(std::string_view line);
};
