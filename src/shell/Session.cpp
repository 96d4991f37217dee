/*
 * Refusals mark the run as failed; in one-shot mode, errors flush the console, then go to standard
 * error.
 */
#include "shell/Session.h"

#include "shell/terminal.h"

Printer& Session::errors(Printer& usual) const {
    if (!oneShot) return usual;
    console().flush();
    return standardError();
}

void Session::refuse(std::string_view line) {
    couldNot();
    errors().line(line);
}
