/*
 * Builds sample disk images and sample file contents. The images are a two-platter library with an
 * old-index and a new-index platter, a twin of it with changed file contents, a tri-byte-index
 * image, an image with bad catalog entries and files, one with file sectors but no catalog, and
 * one whose first platter has a damaged header. Files are laid out back to back, each starting at
 * the sector after the one returned by the previous FileLayout call.
 */
#include "fuzz/SampleImages.h"

#include "compose/CatalogBuilder.h"
#include "compose/DataFileBuilder.h"
#include "compose/EditFileBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ProgramRecords.h"
#include "compose/basicTokenizer.h"
#include "disk/Catalog.h"

namespace {

const char* const kGuess =
    "10 REM GUESS THE NUMBER\n"
    "20 PRINT HEX(03)\n"
    "30 N=INT(RND(1)*100)+1:T=0\n"
    "40 PRINT \"I AM THINKING OF A NUMBER FROM 1 TO 100.\"\n"
    "50 INPUT \"YOUR GUESS\",G\n"
    "60 T=T+1\n"
    "70 IF G=N THEN 110\n"
    "80 IF G<N THEN 100\n"
    "90 PRINT \"TOO HIGH.\":GOTO 50\n"
    "100 PRINT \"TOO LOW.\":GOTO 50\n"
    "110 PRINT \"RIGHT! YOU TOOK\";T;\"GUESSES.\"\n"
    "120 END \n";

const char* const kPrimes =
    "10 REM SIEVE OF ERATOSTHENES\n"
    "20 DIM F(200)\n"
    "30 PRINT \"PRIMES UP TO 200:\"\n"
    "40 FOR I=2 TO 200\n"
    "50 IF F(I)=1 THEN 100\n"
    "60 PRINT I;\n"
    "70 FOR J=I*I TO 200 STEP I:F(J)=1:NEXT J\n"
    "100 NEXT I\n"
    "110 PRINT :END \n";

// Each line puts a colon where it does not separate statements: inside a % image line, after REM,
// and inside a string.
const char* const kImages =
    "10 % ##.## AND \\E9T\\C9 : NOT A STATEMENT\n"
    "20 PRINTUSING 10,X:REM A REMARK : STILL\n"
    "30 A$=\"A:B\":B$=HEX(41FF):PRINT A$,B$\n";

std::vector<Sector> phones() {
    // Numbers are given both as text and as a double, and the second record pairs a negative
    // exponent with zero.
    return DataFileBuilder()
        .string("ADA LOVELACE")
        .string("555-0101")
        .number("101")
        .endRecord()
        .string("CHARLES BABBAGE")
        .number("-2.5E-12")
        .number(0.0)
        .endRecord()
        .endOfData()
        .sectors();
}

std::vector<Sector> notes(const std::string& name) {
    // The last line holds the Latin-1 bytes 0xE9 and 0xEF, and the line before it holds a tab.
    return EditFileBuilder::type1(name)
        .line("NOTES ON THIS DISK")
        .line("")
        .line("GUESS\t- the number guessing game")
        .line("caf\xE9 and na\xEFve")
        .sectors();
}

// guess and phoneNumber are the only inputs that differ between sampleLibrary and
// sampleLibraryChanged. The two images therefore differ in these files, and also in where the
// later files start whenever GUESS's extent changes length.
void libraryPlatter1(ImageBuilder& image, const char* guess, double phoneNumber) {
    CatalogBuilder cat(image, 0);
    cat.header(IndexStyle::Old, 2, 90, image.sectorsPerPlatter() - 1);
    FileLayout files(cat);
    int next = 2;
    next = files.program("GUESS", guess, next, 1) + 1;
    next = files.program("PRIMES", kPrimes, next) + 1;
    next = files.program("IMAGES", kImages, next, 2) + 1;
    next = files.file("PHONES", FileType::Data,
                      DataFileBuilder().string("ADA").number(phoneNumber).endRecord().endOfData().sectors(), next) +
           1;
    next = files.file("BOOK", FileType::Data, phones(), next) + 1;
    next = files.file("NOTES", FileType::Data, notes("NOTES"), next) + 1;
    next =
        files.file("TYPE2", FileType::Data, EditFileBuilder::type2("TYPE2").line("ONE").line("TWO").sectors(), next) +
        1;
    // GONE is only a catalog entry: no file content is written to its sectors.
    cat.add({.state = 0x11, .type = 0x80, .start = next, .end = next + 2, .name = "GONE"});
}

void libraryPlatter2(ImageBuilder& image) {
    CatalogBuilder cat(image, 1);
    cat.header(IndexStyle::New, 1, 60, image.sectorsPerPlatter() - 1);
    FileLayout files(cat);
    int next = 1;
    // GUESS holds different text from platter 0's GUESS, PRIMES holds the same text, and ONLY2
    // exists on this platter alone.
    next = files.program("GUESS", "10 REM GUESS\n20 PRINT \"HI\"\n", next) + 1;
    next = files.program("PRIMES", kPrimes, next) + 1;
    files.program("ONLY2", "10 PRINT 5\n", next);
}

}  // namespace

ImageBuilder sampleLibrary() {
    ImageBuilder image(2, 128);
    image.label("SAMPLE LIBRARY\nSECOND LINE").mediaType(1);
    libraryPlatter1(image, kGuess, 1.5);
    libraryPlatter2(image);
    return image;
}

ImageBuilder sampleLibraryChanged() {
    ImageBuilder image(2, 128);
    image.label("SAMPLE LIBRARY\nSECOND LINE").mediaType(1);
    libraryPlatter1(image, "10 REM GUESS THE NUMBER\n20 PRINT \"CHANGED\"\n120 END \n", 2.5);
    libraryPlatter2(image);
    return image;
}

ImageBuilder sampleTriByte() {
    ImageBuilder image(1, 200);
    image.label("TRI-BYTE").writeProtect(1).mediaType(2);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::TriByte, 2, 60, 199);
    FileLayout files(cat);
    int next = 2;
    next = files.program("GUESS", kGuess, next) + 1;
    next = files.file("PHONES", FileType::Data, phones(), next, 3) + 1;
    files.file("NOTES", FileType::Data, notes("NOTES"), next);
    return image;
}

ImageBuilder sampleDamaged() {
    ImageBuilder image(1, 64);
    CatalogBuilder cat(image);
    cat.header(IndexStyle::Old, 2, 50, 63);
    FileLayout files(cat);
    int next = files.program("GOOD", kPrimes, 2) + 1;
    // These entries have extents that end beyond the platter's last sector (63) or that run
    // backwards.
    cat.add({.state = 0x10, .type = 0x80, .start = 40, .end = 900, .name = "FARAWAY"});
    cat.add({.state = 0x10, .type = 0x00, .start = 30, .end = 20, .name = "BACKWARD"});
    cat.add({.state = 0x21, .type = 0x80, .start = 5, .end = 6, .name = "INVALID"});
    cat.add({.state = 0x37, .type = 0x80, .start = 5, .end = 6, .name = "ODDSTATE"});
    cat.add({.state = 0x10, .type = 0x13, .start = 5, .end = 6, .name = "ODDTYPE"});
    // The length is given so that the NUL inside the name is kept, since a plain literal would end
    // at it. This entry shares GOOD's extent.
    cat.add({.state = 0x10, .type = 0x80, .start = 2, .end = next - 1, .name = std::string("NU\0L", 4)});
    // The control record claims more sectors than the extent has.
    std::vector<Sector> broken = tokenizeProgram("BROKEN", "10 PRINT 1\n20 PRINT 2\n");
    broken.at(1)[3] = 0x9A;  // a line number that is no BCD
    next = files.file("BROKEN", FileType::Program, broken, next) + 1;
    cat.controlRecord(next - 1, FileType::Program, 40);
    next = files.file("NOEND", FileType::Data, EditFileBuilder::type1("NOEND").line("X").withoutEndByte().sectors(),
                      next) +
           1;
    // Its program sectors are made under the name OTHER, so they disagree with the catalog name
    // HEADER.
    next = files.file("HEADER", FileType::Program, tokenizeProgram("OTHER", "10 END \n"), next) + 1;
    // A second entry of an existing name, and a name behind an empty slot of
    // its probe order that lookup cannot reach.
    cat.place(Catalog::lastEntryOfBucket(0), {.state = 0x10, .type = 0x80, .start = 2, .end = 4, .name = "GOOD"});
    const int away = 1 - cat.homeBucket("LOST");
    cat.place(Catalog::lastEntryOfBucket(away) - 1,
              {.state = 0x10, .type = 0x80, .start = next, .end = next + 1, .name = "LOST"});
    return image;
}

ImageBuilder sampleWithoutCatalog() {
    ImageBuilder image(1, 48);
    // No catalog header is written, so these files exist only as placed sectors.
    placeSectors(image, 0, 3, tokenizeProgram("FOUND", kGuess));
    placeSectors(image, 0, 20, phones());
    placeSectors(image, 0, 30, notes("LOOSE"));
    image.fill(0, 40, 0xFF);
    return image;
}

ImageBuilder sampleDamagedHeader() {
    ImageBuilder image(2, 64);
    CatalogBuilder cat(image, 0);
    cat.header(IndexStyle::Old, 2, 30, 63);
    FileLayout(cat).program("GUESS", kGuess, 2);
    // This byte is written after platter 0's header and damages it, while platter 1 keeps its own
    // header.
    image.bytes(0, 0, 1, {200});
    CatalogBuilder second(image, 1);
    second.header(IndexStyle::New, 1, 30, 63);
    FileLayout(second).program("GUESS", kGuess, 1);
    return image;
}

const std::vector<std::string>& samplePrograms() {
    // The list is built on the first call and kept, so callers may hold on to the reference.
    static const std::vector<std::string> programs = {kGuess, kPrimes, kImages};
    return programs;
}

std::vector<Sector> sampleDataSectors() { return phones(); }

std::vector<Sector> sampleEditSectors() {
    std::vector<Sector> sectors = notes("NOTES");
    // A type-2 edit file follows the type-1 notes, and its line holds the Latin-1 byte 0xA0.
    for (const Sector& sector : EditFileBuilder::type2("TYPE2").line("ONE\xA0TAB").sectors()) sectors.push_back(sector);
    return sectors;
}
