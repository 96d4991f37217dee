// Makes the inputs of the benchmarks, from the library's own builders:
//   mkbench fullindex IMAGE   one platter whose index is full: 4,079 program
//                             files over 255 index sectors, no empty slot
//   mkbench ordinary IMAGE    the same bytes' worth of programs under an
//                             ordinary index of 24 sectors
//   mkbench collection DIR [SEED]
//                             a collection of about 2,000 images in folders:
//                             8-inch floppies of 5 to 60 programs, data and
//                             EDIT files, some hard disks of several platters
//                             with hundreds of files, byte-for-byte copies,
//                             renamed copies of files, a few zip archives and
//                             some damage; the same for the same seed
//   mkbench listings DIR OUT  every cataloged file's listing under DIR, as
//                             zarnutil's list writes it, one text file each
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "compose/CatalogBuilder.h"
#include "compose/DataFileBuilder.h"
#include "compose/EditFileBuilder.h"
#include "compose/basicTokenizer.h"
#include "disk/ZarnDisk.h"
#include "disk/catalogChanges.h"
#include "disk/zarnlib.h"
#include "handlers/fileListing.h"
#include "handlers/handlerList.h"
#include "support/format.h"

namespace fs = std::filesystem;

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

// --- a collection -------------------------------------------------------------

class Collection {
public:
    Collection(fs::path root, unsigned seed) : root_(std::move(root)), random_(seed) {
        // Programs that many disks share, some under other names.
        for (int i = 0; i < 150; ++i) classics_.push_back(programText(20 + pick(60)));
    }

    void make() {
        for (int n = 0; n < kImages; ++n) {
            const fs::path path = root_ / sfmt("shelf%02d", n % 40) / sfmt("disk%04d.zarn", n);
            fs::create_directories(path.parent_path());
            if (n > 100 && pick(100) < 5) {
                // A byte-for-byte copy of an earlier image.
                fs::copy_file(made_[static_cast<std::size_t>(pick(static_cast<int>(made_.size())))], path,
                              fs::copy_options::overwrite_existing);
                continue;
            }
            ZarnDisk image;
            if (n % 50 == 25) {
                hardDiskImage(image);
            } else {
                floppyImage(image);
            }
            if (pick(100) < 2) {
                // A few are kept in zip archives, under names of their own.
                image.write((path.parent_path() / sfmt("disk%04d.zip", n)).string());
                continue;
            }
            image.write(path.string());
            made_.push_back(path);
            if (pick(100) < 3) damage(path);
        }
    }

private:
    static constexpr int kImages = 2000;

    int pick(int below) { return static_cast<int>(random_() % static_cast<unsigned>(below)); }
    std::string word() {
        static const char* const kWords[] = {"TOTAL", "NAME", "RATE", "PAY", "STOCK", "ITEM", "COUNT", "SUM",
                                             "PRIME", "SCORE", "ROUND", "PHONE", "CITY", "TAX", "LOAN", "DAYS"};
        return kWords[pick(16)];
    }
    std::string name(const char* prefix) { return sfmt("%s%d", prefix, pick(100000)); }

    // BASIC source that reads like a program of its time.
    std::string programText(int lines) {
        std::string source;
        const std::string file = word();
        for (int line = 1; line <= lines; ++line) {
            const int number = 10 * line;
            std::string text;
            switch (pick(12)) {
                case 0: text = "REM " + word() + " " + word() + " PROGRAM"; break;
                case 1: text = sfmt("PRINT \"%s\";%s", word(), word().substr(0, 1)); break;
                case 2: text = sfmt("FOR I=1 TO %d:%s=%s+I:NEXT I", 1 + pick(99), word().substr(0, 1), word().substr(0, 1)); break;
                case 3: text = sfmt("IF X>%d THEN %d", pick(500), 10 * (1 + pick(lines))); break;
                case 4: text = sfmt("GOSUB %d", 10 * (1 + pick(lines))); break;
                case 5: text = sfmt("DIM A$(%d)%d,B(%d)", 1 + pick(50), 8 + pick(56), 1 + pick(20)); break;
                case 6: text = sfmt("INPUT \"%s\",%s$", word(), word().substr(0, 1)); break;
                case 7: text = sfmt("DATA %d,%d,\"%s\"", pick(1000), pick(1000), word()); break;
                case 8: text = sfmt("PRINT \"FILE %s\":GOTO %d", file, 10 * (1 + pick(lines))); break;
                case 9: text = sfmt("LET T=T+%s*%d.%d", word().substr(0, 1), pick(100), pick(100)); break;
                case 10: text = "RETURN"; break;
                default: text = sfmt("PRINT TAB(%d);\"%s\";X", pick(40), word()); break;
            }
            source += sfmt("%d %s\n", number, text);
        }
        return source + sfmt("%d END\n", 10 * (lines + 1));
    }

    PutRequest someFile() {
        const int kind = pick(10);
        if (kind < 6) {
            const std::string named = name("P");
            const std::string& text = pick(10) < 2 ? classics_[static_cast<std::size_t>(pick(150))]
                                                   : (fresh_ = programText(5 + pick(90)));
            return {.name = named, .type = FileType::Program, .content = tokenizeProgram(named, text)};
        }
        if (kind < 8) {
            DataFileBuilder data;
            for (int record = pick(40); record >= 0; --record) {
                data.string(word() + " " + word()).number(std::to_string(pick(100000))).number(sfmt("%d.%02d", pick(1000), pick(100)));
                data.endRecord();
            }
            data.endOfData();
            return {.name = name("D"), .type = FileType::Data, .content = data.sectors()};
        }
        const std::string named = name("T");
        EditFileBuilder edit = EditFileBuilder::type1(named);
        for (int line = 5 + pick(80); line > 0; --line) edit.line(word() + " " + word() + " " + word());
        return {.name = named, .type = FileType::Data, .content = edit.sectors()};
    }

    void fill(ZarnDisk& image, int platter, int files) {
        for (int i = 0; i < files; ++i) {
            try {
                putFile(image, platter, someFile());
            } catch (const std::exception&) {
                // A full platter or a name taken twice: the disk holds what fitted.
            }
        }
    }

    static void adopt(ZarnDisk& image, const ImageBuilder& builder) {
        NoMessages unread;
        image.adopt("collection", builder.image(), unread);
    }

    void floppyImage(ZarnDisk& image) {
        ImageBuilder builder(1, 1024);
        builder.mediaType(1).label(sfmt("%s DISK %d", word(), pick(100)));
        CatalogBuilder(builder).header(pick(2) == 0 ? IndexStyle::Old : IndexStyle::New, 8, 7, 1023);
        adopt(image, builder);
        fill(image, 0, 5 + pick(56));
    }

    void hardDiskImage(ZarnDisk& image) {
        const int platters = 2 + pick(3);
        ImageBuilder builder(platters, 9792);
        builder.mediaType(2).label("SYSTEM DISK");
        for (int p = 0; p < platters; ++p) CatalogBuilder(builder, p).header(IndexStyle::New, 48, 47, 9791);
        adopt(image, builder);
        for (int p = 0; p < platters; ++p) fill(image, p, 100 + pick(300));
    }

    // Damage: the file cut short, or a run of sectors overwritten.
    void damage(const fs::path& path) {
        if (pick(3) == 0) {
            fs::resize_file(path, fs::file_size(path) / 2);
            return;
        }
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::string junk(64, '\xFF');
        for (int i = 0; i < 4; ++i) {
            file.seekp(static_cast<std::streamoff>(256 + 256 * (8 + pick(200)) + 16 * pick(12)));
            file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
    }

    fs::path root_;
    std::mt19937 random_;
    std::vector<std::string> classics_;
    std::string fresh_;
    std::vector<fs::path> made_;
};

// Every cataloged file's listing under `root`, one text file each, named
// after its image, platter and position.
void exportListings(const fs::path& root, const fs::path& out) {
    HandlerList handlers;
    NoMessages unread;
    int written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        ZarnDisk image;
        try {
            image.read(entry.path().string(), unread);
        } catch (const std::exception&) {
            continue;
        }
        for (int platter = 0; platter < image.numPlatters(); ++platter) {
            const Catalog& catalog = image.catalog.at(platter);
            if (!catalog.hasCatalog()) continue;
            try {
                for (const ZarnFilename& name : catalog.allFilenames()) {
                    const std::optional<CatalogFile> file = catalog.getFile(name);
                    if (!file) continue;
                    const auto listing = listCatalogedFile(*file, false, handlers, unread);
                    if (!listing) continue;
                    const fs::path target = out / sfmt("%06d.txt", written++);
                    std::ofstream text(target, std::ios::binary);
                    for (const std::string& line : *listing) text << line << '\n';
                }
            } catch (const std::exception&) {
                // A damaged index: its files are not listed.
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkbench fullindex|ordinary IMAGE | collection DIR [SEED] | listings DIR OUT\n");
        return 1;
    }
    try {
        const std::string_view what = argv[1];
        if (what == "fullindex") {
            writeImage(argv[2], 255, 255 * 16 - 1, 5, 20000);
        } else if (what == "ordinary") {
            writeImage(argv[2], 24, 24 * 16 - 1, 60, 20000);
        } else if (what == "collection") {
            Collection(argv[2], argc > 3 ? static_cast<unsigned>(std::stoul(argv[3])) : 20).make();
        } else if (what == "listings" && argc > 3) {
            fs::create_directories(argv[3]);
            exportListings(argv[2], argv[3]);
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
