// The shell's side of the terminal: the console that the shell's own messages
// go to, standard error, and the interrupt's signal handler with its wake-up pipe.
#pragma once

#include "support/printer.h"

// Standard output for what the shell itself prints; it never polls for an interrupt.
Printer& console();
// Standard error, for the lines that say why a one-shot command could not do
// what was asked; it never polls for an interrupt.
Printer& standardError();

// Installs the interrupt handler: it raises the abandon flag and wakes a
// reader that waits for input.
void installInterruptHandler();
// Keeps an interrupt from cutting short what follows (the last report and save).
void holdInterrupts();
// Waits until `fd` can be read (true), or until an interrupt or another signal
// woke the wait (false): the caller then looks at the flags that signals raise.
bool waitForInput(int fd);

// Ends the program without a word, as a Unix tool ends when the reader of its
// standard output goes away: by the broken-pipe signal. (The program ignores
// that signal otherwise, so that a save into a pipe that closes fails with a
// message instead of ending the program with the image unsaved.)
[[noreturn]] void endAsReaderLeft();
