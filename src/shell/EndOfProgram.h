// The end-of-program request: raised inside a command (`exit`, a full catalog
// index), it unwinds to the shell's loop, which ends the program.
#pragma once

#include <exception>

class EndOfProgram : public std::exception {
public:
    const char* what() const noexcept override { return "end of program"; }
};
