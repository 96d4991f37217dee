// The image file: header fields, addressing, reading and writing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "compose/ImageBuilder.h"
#include "disk/imageSave.h"
#include "support/interrupt.h"
#include "disk/zarnlib.h"
#include "fixture/CapturedOutput.h"
#include "fixture/Messages.h"
#include "fixture/TempDir.h"


#include <cstdio>
#include <filesystem>

// The helpers read and write big-endian, so the first byte is the most significant: {0x01, 0x00,
// 0x00} is 1 × 65536 = 65536.
TEST(ByteHelpers, BigEndianRoundTrip) {
    const Byte two[] = {0x12, 0x34};
    const Byte three[] = {0x01, 0x00, 0x00};
    EXPECT_EQ(bytes2toInt(two), 0x1234u);
    EXPECT_EQ(bytes3toInt(three), 65536u);
    EXPECT_EQ(intToBytes2(0xABCD), (std::array<Byte, 2>{0xAB, 0xCD}));
    EXPECT_EQ(intToBytes3(0x123456), (std::array<Byte, 3>{0x12, 0x34, 0x56}));
    // Each helper accepts exactly its own width, so a three-byte array passed to the two-byte
    // reader throws, and the reverse does too.
    EXPECT_THROW(bytes2toInt(three), std::invalid_argument);
    EXPECT_THROW(bytes3toInt(two), std::invalid_argument);
}

namespace {

// Builds an image file in a fresh temporary folder and reads it back, failing the test if reading
// produced any message.
struct OpenedImage {
    TempDir dir;
    ZarnDisk disk;
    explicit OpenedImage(const ImageBuilder& builder, const std::string& name = "image.zarn") {
        builder.writeTo(dir / name);
        CollectedMessages said;
        disk.read((dir / name).string(), said);
        EXPECT_TRUE(said.empty());
    }
};

}  // namespace

// Several of these fields are set to values other than their defaults, so each getter is shown to
// read its own header byte.
TEST(ZarnDisk, HeaderFieldsAndLittleEndianSectorCount) {
    ImageBuilder builder(2, 1024);
    builder.formats(3, 4).writeProtect(2).mediaType(3).headerByte(12, 0xAB);
    OpenedImage image(builder);
    EXPECT_EQ(image.disk.numSectors(), 1024);  // bytes 8 and 9 are 0x00 0x04
    EXPECT_EQ(image.disk.numPlatters(), 2);
    EXPECT_EQ(image.disk.getWriteFormat(), 3);
    EXPECT_EQ(image.disk.getReadFormat(), 4);
    EXPECT_EQ(image.disk.getWriteProtect(), 2);
    EXPECT_EQ(image.disk.mediaType(), 3);
    // The catalog holds one entry per platter, and an image that has only been read is not dirty.
    EXPECT_EQ(image.disk.catalog.size(), 2u);
    EXPECT_FALSE(image.disk.isDirty());
}

TEST(ZarnDisk, SectorAddressingAcrossPlatters) {
    ImageBuilder builder(2, 1024);
    builder.text(1, 0, 0, "platter two").text(0, 1023, 0, "last of one");
    // Platter 1 starts after the 256-byte header and platter 0's 1024 sectors of 256 bytes: 256 +
    // 1024 × 256 = 262400.
    OpenedImage image(builder);
    // Sector 0 of platter 1 lies at file offset 262400.
    EXPECT_EQ(std::vector<Byte>(builder.image().begin() + 262400, builder.image().begin() + 262400 + 256),
              std::vector<Byte>(image.disk.getRawSector(1, 0).begin(), image.disk.getRawSector(1, 0).end()));
    // This is the last sector of platter 0, just before platter 1 begins, so it shows the boundary
    // between platters is in the right place.
    EXPECT_EQ(image.disk.getRawSector(0, 1023)[0], 'l');
}

// Platters and sectors count from 0, so in a 1 × 16 image platter 1 and sector 16 are each one
// past the last valid one.
TEST(ZarnDisk, AddressErrorsRaiseWithTheirReport) {
    OpenedImage image(ImageBuilder(1, 16));
    // Returns the ProgramError's report lines. It also checks that nothing reached the output,
    // because printing is left to whoever catches the error.
    const auto reportOf = [&](int platter, int sector) {
        CapturedOutput output;
        try {
            image.disk.getRawSector(platter, sector);
        } catch (const ProgramError& failure) {
            EXPECT_EQ(output.text(), "") << "the disk layer prints nothing";
            return failure.report();
        }
        ADD_FAILURE() << "no ProgramError";
        return std::vector<std::string>{};
    };
    // The report holds the error line followed by the rejected number as text.
    EXPECT_EQ(reportOf(1, 0), (std::vector<std::string>{"Error: attempted to access invalid platter # 1", "1"}));
    EXPECT_EQ(reportOf(0, 16), (std::vector<std::string>{"Error: attempted to access invalid sector # 16", "16"}));
}

// These cases show the mask stays 0x7FFF for one platter of up to 32768 sectors, and becomes
// 0xFFFF for one more sector or a second platter.
TEST(ZarnDisk, SectorMask) {
    struct Case {
        int platters, sectors;
        unsigned mask;
    };
    for (const Case& c : {Case{1, 32768, 0x7FFF}, Case{1, 32769, 0xFFFF}, Case{2, 100, 0xFFFF}, Case{1, 100, 0x7FFF}}) {
        OpenedImage image(ImageBuilder(c.platters, c.sectors));
        EXPECT_EQ(image.disk.getSectorMask(), c.mask) << c.platters << " x " << c.sectors;
    }
}

TEST(ZarnDisk, IndexTypeIgnoresBitSeven) {
    struct Case {
        Byte first;
        int type;
        bool catalog;
    };
    // Bit 7 is masked off the first byte of sector 0, so 0x81 gives type 1 and 0x80 gives type 0.
    // Of these cases only type 3 has no catalog.
    for (const Case& c : {Case{0x81, 1, true}, Case{0x03, 3, false}, Case{0x80, 0, true}, Case{0x02, 2, true}}) {
        ImageBuilder builder(1, 8);
        builder.bytes(0, 0, 0, {c.first});
        OpenedImage image(builder);
        EXPECT_EQ(image.disk.catalog[0].getIndexType(), c.type);
        EXPECT_EQ(image.disk.catalog[0].hasCatalog(), c.catalog);
    }
}

TEST(ZarnDisk, LabelIsCutAtNulAndStoredBlankFilled) {
    ImageBuilder builder(1, 4);
    // The label starts at header byte 16. The NUL at byte 18 ends it, so the 'X' after it is never
    // read.
    builder.headerByte(16, 'H').headerByte(17, 0xE9).headerByte(18, 0).headerByte(19, 'X');
    OpenedImage image(builder);
    EXPECT_EQ(image.disk.label(), "H\xC3\xA9");  // Latin-1 0xE9 comes out as UTF-8

    // A '|' in the given text is stored as a newline byte, 0x0A.
    ASSERT_TRUE(image.disk.setLabel("A|B"));
    EXPECT_TRUE(image.disk.isDirty());
    // The label field is 240 bytes and is padded with spaces: "A\nB" is 3 bytes, plus 237 blanks.
    std::string expected = "A\nB" + std::string(237, ' ');
    EXPECT_EQ(image.disk.label(), expected);
    EXPECT_EQ(image.disk.header()[16 + 1], 0x0A);

    // Text longer than the field is cut to its 240 bytes.
    ASSERT_TRUE(image.disk.setLabel(std::string(300, 'x')));
    EXPECT_EQ(image.disk.label(), std::string(240, 'x'));
}

// A character with no Latin-1 byte makes setLabel return false without touching the stored label
// or the dirty flag.
TEST(ZarnDisk, LabelOutsideLatin1IsRefusedUnchanged) {
    ImageBuilder builder(1, 4);
    builder.label("old");
    OpenedImage image(builder);
    EXPECT_FALSE(image.disk.setLabel("snow \xE2\x98\x83"));  // U+2603 has no Latin-1 byte
    EXPECT_EQ(image.disk.label(), "old" + std::string(237, ' '));
    EXPECT_FALSE(image.disk.isDirty());
    // The two UTF-8 bytes of é become the single Latin-1 byte 0xE9 at the label's fourth position.
    EXPECT_TRUE(image.disk.setLabel("caf\xC3\xA9"));  // U+00E9 has one
    EXPECT_EQ(image.disk.header()[16 + 3], 0xE9);
}

TEST(ZarnDisk, WriteProtectAndMediaType) {
    ImageBuilder builder(1, 4);
    builder.writeProtect(7);
    OpenedImage image(builder);
    // The stored flag is normalised to 1 or 0, whatever byte the file held before (7 here).
    image.disk.setWriteProtect(true);
    EXPECT_EQ(image.disk.getWriteProtect(), 1);
    image.disk.setWriteProtect(false);
    EXPECT_EQ(image.disk.getWriteProtect(), 0);
    image.disk.setMediaType(2);
    EXPECT_EQ(image.disk.mediaType(), 2);
    // Media type 3 is refused by the setter, even though the header test reads a 3 from a file.
    // The value from the last successful set stays.
    EXPECT_THROW(image.disk.setMediaType(3), std::invalid_argument);
    EXPECT_EQ(image.disk.mediaType(), 2);
}

TEST(ZarnDisk, SetRawSectorReplacesAndMarksDirty) {
    OpenedImage image(ImageBuilder(1, 8));
    Sector replacement{};
    replacement.fill(0x5A);
    image.disk.setRawSector(0, 5, replacement);
    EXPECT_TRUE(image.disk.isDirty());
    EXPECT_TRUE(std::equal(replacement.begin(), replacement.end(), image.disk.getRawSector(0, 5).begin()));
    // A buffer shorter than a sector is rejected instead of being copied in part.
    const Byte tooShort[10] = {};
    EXPECT_THROW(image.disk.setRawSector(0, 5, tooShort), std::invalid_argument);
    // A successful write clears the dirty flag, even when the write goes to a file other than the
    // one read.
    image.disk.write((image.dir / "copy.zarn").string());
    EXPECT_FALSE(image.disk.isDirty());
}

// Setting fields back to the values they already hold, then writing, must give the same bytes.
// That includes unknown header bytes such as byte 13.
TEST(ZarnDisk, UnchangedImageWritesBackByteForByte) {
    for (int platters : {1, 3}) {
        ImageBuilder builder(platters, 40);
        builder.label("round trip").formats(1, 2).headerByte(13, 0x77);
        // Each platter's last sector gets a different fill value, so a platter written to the
        // wrong place would change the output.
        for (int p = 0; p < platters; ++p) builder.fill(p, 39, static_cast<Byte>(p + 1));
        TempDir dir;
        std::vector<Byte> withExtra = builder.image();
        withExtra.insert(withExtra.end(), {1, 2, 3});  // bytes after the last sector are ignored
        {
            std::FILE* f = std::fopen((dir / "in.zarn").c_str(), "wb");
            std::fwrite(withExtra.data(), 1, withExtra.size(), f);
            std::fclose(f);
        }
        ZarnDisk disk;
        NoMessages unread;
        disk.read((dir / "in.zarn").string(), unread);
        disk.setWriteProtect(true);
        disk.setWriteProtect(false);
        disk.setLabel("round trip");
        disk.write((dir / "out.zarn").string());
        // The three trailing bytes are not in the output, which matches the builder's image
        // exactly.
        EXPECT_EQ(readFileBytes(dir / "out.zarn"), builder.image());
    }
}

TEST(ZarnDisk, ReadFailures) {
    TempDir dir;
    {
        // Five bytes of text are too short for a header, and the file is rejected as not being an
        // image.
        std::FILE* f = std::fopen((dir / "text.zarn").c_str(), "wb");
        std::fputs("hello", f);
        std::fclose(f);
        ZarnDisk disk;
        CollectedMessages said;
        EXPECT_THROW(disk.read((dir / "text.zarn").string(), said), ImageUnreadable);
        EXPECT_EQ(textOf(said), "File is not a .zarn type\n");
    }
    {
        // The header claims 2 platters of 100 sectors, but only 10 sectors follow.
        std::vector<Byte> bytes = ImageBuilder(2, 100).image();
        // The header plus ten sectors: 256 + 10 × 256. The header asks for 2 × 100 × 256 = 51200
        // bytes.
        bytes.resize(256 + 2560);
        std::FILE* f = std::fopen((dir / "short.zarn").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ZarnDisk disk;
        CollectedMessages said;
        EXPECT_THROW(disk.read((dir / "short.zarn").string(), said), ImageUnreadable);
        EXPECT_EQ(textOf(said),
                  "File is too short: the header declares 2 platter(s) of 100 sectors (51200 bytes), "
                  "but only 2560 bytes follow the header\n");
    }
    {
        ZarnDisk disk;
        CollectedMessages said;
        // A missing file is an error from the system, not a problem with the image's format, so no
        // message is collected.
        EXPECT_THROW(disk.read((dir / "missing.zarn").string(), said), std::system_error);
        EXPECT_TRUE(said.empty());
    }
}

TEST(ZarnDisk, FailedWriteKeepsOldFileAndDirtyFlag) {
    // A folder in the way of the file fails for every user, root included.
    OpenedImage image(ImageBuilder(1, 4));
    image.disk.setLabel("changed");
    // A folder at the target path makes the write fail. The failure must leave the folder in place
    // and the image still dirty.
    std::filesystem::create_directory(image.dir / "folder.zarn");
    EXPECT_ANY_THROW(image.disk.write((image.dir / "folder.zarn").string()));
    EXPECT_TRUE(image.disk.isDirty());
    EXPECT_TRUE(std::filesystem::is_directory(image.dir / "folder.zarn"));
    // A path whose parent folder does not exist also fails, and the dirty flag is kept.
    EXPECT_ANY_THROW(image.disk.write((image.dir / "no-such-folder" / "x.zarn").string()));
    EXPECT_TRUE(image.disk.isDirty());
}

TEST(ZarnDisk, WritingToAPipeKeepsThePipe) {
    // Saving to a device or a pipe writes into it; it is never replaced by a file.
    ImageBuilder builder(1, 8);  // 2304 bytes: the pipe's buffer holds them all
    builder.label("through a pipe");
    OpenedImage image(builder);
    image.disk.setWriteProtect(true);
    const std::filesystem::path fifo = image.dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The read end is opened without blocking first. Then the writer's open finds a reader and
    // does not wait for one.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    image.disk.write(fifo.string());
    EXPECT_FALSE(image.disk.isDirty());
    // One byte more than the image is requested, so a read that returns exactly the image size
    // shows nothing extra was written.
    std::vector<Byte> received(builder.image().size() + 1);
    const ssize_t got = ::read(reader, received.data(), received.size());
    ::close(reader);
    received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    // The expected bytes carry the write-protect flag as the save stored it, 1.
    builder.writeProtect(1);
    EXPECT_EQ(received, builder.image());
    // The path is still a FIFO, not a regular file put in its place.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST(ZarnDisk, InterruptBeforeTheFinalStepOfASaveChangesNothing) {
    ImageBuilder builder(1, 4);
    OpenedImage image(builder);
    image.disk.setLabel("changed");
    // With the interrupt flag raised before the save, the save throws Interrupted instead of
    // writing.
    interrupt::raise();
    EXPECT_THROW(saveImage(image.disk, std::nullopt), Interrupted);
    interrupt::clear();
    EXPECT_EQ(readFileBytes(image.dir / "image.zarn"), builder.image());
    EXPECT_TRUE(image.disk.isDirty());
    // Only image.zarn is left in the folder, so the stopped save leaves no temporary or partial
    // file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(image.dir.path()), {}), 1);
    // Saved at last, it is the image's own file again, and a later save may replace it.
    EXPECT_TRUE(saveImage(image.disk, std::nullopt));
    // The second save after a change must also succeed, and the dirty flag is then cleared.
    image.disk.setLabel("again");
    EXPECT_TRUE(saveImage(image.disk, std::nullopt));
    EXPECT_FALSE(image.disk.isDirty());
}
