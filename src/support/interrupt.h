// The request to abandon the running command: whoever receives the interrupt
// (the shell's signal handler) only raises the flag; long work polls it.
#pragma once

#include <atomic>
#include <exception>

// Thrown by checkInterrupt() to abandon the running command.
class Interrupted : public std::exception {
public:
    const char* what() const noexcept override { return "interrupted"; }
};

namespace interrupt {

// The one thing the whole process shares: a signal handler sets it, and any
// thread may poll it. Lock-free, so that a signal handler may touch it.
inline std::atomic<int> pendingFlag = 0;
static_assert(std::atomic<int>::is_always_lock_free);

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
