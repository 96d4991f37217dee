/*
 * Holds the shell's console and standard-error printers and the SIGINT machinery. The handler sets
 * the interrupt flag and writes a byte into a non-blocking self-pipe, which waitForInput polls
 * alongside the input, so a waiting read wakes up. Without the pipe, waitForInput polls the input
 * alone.
 */
#include "shell/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "support/interrupt.h"

namespace {

Printer shellConsole(stdout, false);
Printer shellErrors(stderr, false, "standard error");
int wakeReadFd = -1;
int wakeWriteFd = -1;

void onInterrupt(int) {
    interrupt::raise();
    if (wakeWriteFd >= 0) {
        const char byte = 1;
        // Under O_NONBLOCK a full pipe makes the write fail without blocking the handler, and one
        // unread byte already wakes the poll.
        [[maybe_unused]] const ssize_t ignored = ::write(wakeWriteFd, &byte, 1);
    }
}

}  // namespace

Printer& console() { return shellConsole; }

Printer& standardError() { return shellErrors; }

void installInterruptHandler() {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeReadFd = wake[0];
        wakeWriteFd = wake[1];
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting read returns so the flag is seen
    sigaction(SIGINT, &action, nullptr);
}

void holdInterrupts() {
    sigset_t interruptOnly;
    sigemptyset(&interruptOnly);
    sigaddset(&interruptOnly, SIGINT);
    sigprocmask(SIG_BLOCK, &interruptOnly, nullptr);
    interrupt::clear();
}

bool waitForInput(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeReadFd, POLLIN, 0}};
    const int ready = ::poll(fds, wakeReadFd >= 0 ? 2 : 1, -1);
    if (ready < 0) return false;
    if (wakeReadFd >= 0 && (fds[1].revents & POLLIN) != 0) {
        char drained[64];
        // The pipe is drained so that interrupts already handled don't wake later waits.
        while (::read(wakeReadFd, drained, sizeof drained) > 0) {
        }
        return false;
    }
    return true;
}

void endAsReaderLeft() {
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    // SIGPIPE is set back to its default action and unblocked, so raising it ends the process by
    // that signal; the _Exit with 128 + SIGPIPE covers a return from raise.
    sigprocmask(SIG_UNBLOCK, &brokenPipe, nullptr);
    ::raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE);
}
