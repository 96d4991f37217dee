// zarnshelf: a whole collection of Zarn images at once.
#include <malloc.h>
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
    // Each image's records and texts are made and let go by the thousand on
    // several threads: memory freed is kept for the next image rather than
    // handed back to the system and faulted in again, page by page.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return zarnshelfMain(std::vector<std::string>(argv, argv + argc));
}
