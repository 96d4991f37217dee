// Makes the inputs of the benchmarks, from the library's own builders:
//   mkbench fullindex IMAGE   one platter whose index is full: 4,079 program
//                             files over 255 index sectors, no empty slot
//   mkbench ordinary IMAGE    the same bytes' worth of programs under an
//                             ordinary index of 24 sectors
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "compose/CatalogBuilder.h"
#include "compose/basicTokenizer.h"
#include "disk/ZarnDisk.h"
#include "disk/catalogChanges.h"
#include "support/format.h"

namespace {

// A program of `lines` lines (about six to a sector), different for each seed.
std::string programSource(int seed, int lines) {
    std::string source;
    for (int line = 1; line <= lines; ++line) {
        source += sfmt("%d PRINT \"LINE %d OF PROGRAM %d\";X%d+%d\n", 10 * line, line, seed, line % 7, seed % 97);
    }
    return source;
}

void writeImage(const std::string& path, int indexSectors, int files, int linesPerFile, int sectors) {
    ImageBuilder builder(1, sectors);
    CatalogBuilder(builder, 0).header(IndexStyle::New, indexSectors, indexSectors - 1, sectors - 1);
    ZarnDisk image;
    NoMessages unread;
    image.adopt(path, builder.image(), unread);
    for (int n = 0; n < files; ++n) {
        const std::string name = sfmt("P%05d", n);
        putFile(image, 0, {.name = name, .type = FileType::Program, .content = tokenizeProgram(name, programSource(n, linesPerFile))});
    }
    image.write(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkbench fullindex|ordinary IMAGE\n");
        return 1;
    }
    try {
        const std::string_view what = argv[1];
        if (what == "fullindex") {
            writeImage(argv[2], 255, 255 * 16 - 1, 5, 20000);
        } else if (what == "ordinary") {
            writeImage(argv[2], 24, 24 * 16 - 1, 60, 20000);
        } else {
            std::fprintf(stderr, "mkbench: no input \"%s\"\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "mkbench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
