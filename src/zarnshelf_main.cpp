// zarnshelf: a whole collection of Zarn images at once.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shelf/zarnshelf.h"

int main(int argc, char** argv) {
    // Records are written by the megabyte into files and pipes: a large
    // buffer saves thousands of writes. A terminal keeps its line buffer.
    // (The C library sizes a buffer it allocates itself by the device's
    // block, whatever size is asked: the program gives its own.)
    static char outputBuffer[1 << 18];
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    return zarnshelfMain(std::vector<std::string>(argv, argv + argc));
}
