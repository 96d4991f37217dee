// The request to abandon the running command: whoever receives the interrupt
// (the shell's signal handler) only raises the flag; long work polls it.
#pragma once

#include <csignal>
#include <exception>

// Thrown by checkInterrupt() to abandon the running command.
class Interrupted : public std::exception {
public:
    const char* what() const noexcept override { return "interrupted"; }
};

namespace interrupt {

inline volatile std::sig_atomic_t pendingFlag = 0;

inline bool pending() { return pendingFlag != 0; }
inline void clear() { pendingFlag = 0; }
inline void raise() { pendingFlag = 1; }

}  // namespace interrupt

// Abandons the running command when an interrupt has arrived.
inline void checkInterrupt() {
    if (interrupt::pending()) {
        interrupt::clear();
        throw Interrupted();
    }
}
