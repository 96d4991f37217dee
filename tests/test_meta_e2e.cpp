// End-to-end: the metadata and settings commands meta, label, wp, platter and
// save, with the files that saving leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "compose/ImageBuilder.h"
#include "fixture/ImageFile.h"
#include "fixture/ShellTexts.h"
#include "fixture/ZarnProcess.h"
#include "fixture/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

// Runs zarnutil end to end on images built with ImageBuilder and placed by ImageFile. Each run's
// standard output, standard error and exit status are compared with exact texts, and each saved
// file with the builder's own image() bytes. Most cases run a command once without saving and
// expect the file untouched, then once with -save or an interactive save and expect the builder's
// bytes after the same change. The long help texts come from longHelpText. zipMembers reads
// archives back with libzip, so saves into zip files can be compared member by member.
const std::string kWpHelp = longHelpText("wp");
const std::string kPlatterHelp = longHelpText("platter");

// The members of a zip archive in the order of its directory, with their bytes.
ZipMembers zipMembers(const fs::path& archive) {
    ZipMembers members;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, nullptr);
    // A missing or unreadable archive gives an empty list, which matches none of the expected
    // member lists.
    if (zip == nullptr) return members;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t info;
        // The loop stops at the first member that can't be stat'ed or opened, so the list holds
        // only the members before it.
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &info) != 0) break;
        zip_file_t* member = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (member == nullptr) break;
        std::vector<Byte> bytes(info.size);
        const zip_int64_t got = zip_fread(member, bytes.data(), bytes.size());
        // The vector is cut to what zip_fread delivered, or to nothing on a negative return, so a
        // short read shows up as a content mismatch.
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        members.emplace_back(info.name, std::move(bytes));
        zip_fclose(member);
    }
    // zip_discard closes the archive without writing anything back.
    zip_discard(zip);
    return members;
}

// A small single-platter image with an (empty) old-style catalog.
ImageBuilder smallImage(int platters = 1) {
    // Each platter has 32 sectors, as the meta report of this image shows; the platter count can
    // be raised, and every platter gets the same two bytes.
    ImageBuilder builder(platters, 32);
    for (int p = 0; p < platters; ++p) builder.bytes(p, 0, 0, {0x00, 0x01});
    return builder;
}

}  // namespace

TEST(MetaReport, HeaderFieldsAndLabel) {
    ImageFile two(ImageBuilder(2, 300).mediaType(5).writeProtect(0).label("FIRST\nSECOND   "));
    // The label is printed under its heading, one line per stored line, each indented five spaces,
    // with the trailing spaces of SECOND dropped.
    EXPECT_EQ(two.run({"meta"}).out,
              "filename:        disk.zarn\n"
              "write protect:   no\n"
              "platters:        2\n"
              "sectors/platter: 300\n"
              "media type:      5.25\" DS/HD floppy\n"
              "label:          \n"
              "     FIRST\n"
              "     SECOND\n");

    // A label that starts with NUL is empty and prints no line; any nonzero
    // write-protect byte reads "yes".
    ImageFile one(smallImage().mediaType(7).writeProtect(2).headerByte(16, 0x00));
    // Media type 7 has no name and shows as invalid.
    EXPECT_EQ(one.run({"meta"}).out,
              "filename:        disk.zarn\n"
              "write protect:   yes\n"
              "platters:        1\n"
              "sectors/platter: 32\n"
              "media type:      invalid\n"
              "label:          \n");
    EXPECT_EQ(one.run({"meta", "x"}).err, "This command takes no arguments\n");
}

TEST(MetaReport, MediaTypeNames) {
    const std::pair<Byte, std::string> cases[] = {
        {0, "5.25\" floppy"},       {1, "8\" floppy"},          {2, "2260 hard disk"}, {3, "2280 hard disk"},
        {4, "5.25\" DS/DD floppy"}, {5, "5.25\" DS/HD floppy"}, {6, "invalid"},        {255, "invalid"},
    };
    // Types 0 to 5 have names; 6, the first value past them, and 255, the largest byte, both read
    // invalid.
    for (const auto& [type, shown] : cases) {
        ImageFile image(smallImage().mediaType(type));
        const std::string out = image.run({"meta"}).out;
        EXPECT_NE(out.find("\nmedia type:      " + shown + "\n"), std::string::npos) << int(type) << "\n" << out;
    }
}

TEST(MetaReport, LongHelpTexts) {
    ImageFile image(smallImage());
    for (const std::string name : {"meta", "label", "wp", "platter", "save"}) {
        EXPECT_EQ(image.run({"help", name}).out, longHelpText(name)) << name;
    }
}

TEST(MetaLabel, LineBreaksOfAStoredLabel) {
    // Every kind of line break, CR LF counted once, two breaks in a row giving an
    // empty line; 0x1F and tab are no breaks; trailing white space goes; the
    // final break starts no further line (the NUL ends the label).
    ImageFile image(smallImage().label(std::string("A\x85" "B\r" "C\r\n" "D\x0B" "E\x0C" "F\x1C" "G\x1D" "H\x1E\x1E"
                                                   "I\x1FJ\t\xE9 \t \n") + std::string(1, '\0')));
    // Besides the breaks, the Latin-1 byte 0xE9 comes out as its two-byte UTF-8 form.
    const std::string lines =
        "     A\n     B\n     C\n     D\n     E\n     F\n     G\n     H\n     \n     I\x1FJ\t\xC3\xA9\n";
    EXPECT_EQ(image.run({"label"}).out, lines);
    const std::string report = image.run({"meta"}).out;
    // The +17 skips the "label:" heading with its padding and newline, so the meta report must end
    // with the same lines that the label command prints.
    EXPECT_EQ(report.substr(report.find("label:          \n") + 17), lines);
}

TEST(MetaLabel, SettingTheLabelInteractively) {
    ImageFile image(smallImage().label("OLD"));
    // The script prints the old label, sets a two-line one through "|", tries two arguments, sets
    // the empty label and tries a quoted ">", which is still read as a redirection; exit then
    // asks, and y leaves without saving.
    RunResult result = image.run({}, "label\nlabel \"FIRST|SECOND\"\nlabel\nlabel a b\nlabel\nlabel \"\"\nlabel\n"
                                     "label \">\"\nexit\ny\n");
    // The empty label prints as one line holding only the five spaces of indentation.
    EXPECT_EQ(result.out, kBanner +
                              "zarn>     OLD\n"
                              "zarn>zarn>     FIRST\n     SECOND\n"
                              "zarn>This command takes zero or one argument (typically a quoted string)\n"
                              "zarn>     FIRST\n     SECOND\n"
                              "zarn>zarn>     \n"
                              "zarn>Illegal redirection syntax\n"
                              "zarn>" + kExitQuestion);
    // Nothing was saved, so the file still holds the builder's image.
    EXPECT_EQ(image.bytes("disk.zarn"), image.builder.image());
}

TEST(MetaLabel, StoredBytesOfANewLabel) {
    ImageFile image(smallImage());
    // "|" becomes a line feed; the 240-character cut counts characters, not UTF-8 bytes.
    const std::string typed = "Z\xC3\xBCrich|" + std::string(300, 'y');
    RunResult saved = image.run({"-save", "label", typed});
    EXPECT_EQ(saved.out, "");
    EXPECT_EQ(saved.status, 0);
    ImageBuilder expected = image.builder;
    // The stored form is Latin-1, so ü becomes the single byte 0xFC; printing turns it back into
    // UTF-8.
    expected.label("Z\xFCrich\n" + std::string(233, 'y'));
    EXPECT_EQ(image.bytes("disk.zarn"), expected.image());
    EXPECT_EQ(image.run({"label"}).out, "     Z\xC3\xBCrich\n     " + std::string(233, 'y') + "\n");

    // A character that Latin-1 cannot hold changes nothing, so nothing is unsaved.
    RunResult refused = image.run({"label", "5 \xE2\x82\xAC"});
    EXPECT_EQ(refused.err, "Label not changed: the label can hold only Latin-1 characters\n");
    // With -save, a lone 0xFF byte gets the same refusal, and the file keeps the earlier save.
    EXPECT_EQ(image.run({"-save", "label", "\xFF"}).err,
              "Label not changed: the label can hold only Latin-1 characters\n");
    EXPECT_EQ(image.bytes("disk.zarn"), expected.image());
}

TEST(MetaWriteProtect, ReportAndChangeForEachStoredValue) {
    struct Case {
        Byte stored;
        std::vector<std::string> args;
        std::string out;  // without -save
        std::string err;  // without -save
        Byte after;       // byte 7 after the same command with -save
    };
    // Printed on standard error when a command changes the image without -save; with -save the
    // same command prints nothing there.
    const std::string unsaved = "Warning: changes were not saved\n";
    // Any nonzero stored byte reads as on, and setting on stores 1, so a stored 2 counts as a
    // change. An argument other than lower-case on or off, or a second argument, prints the long
    // help on standard error and changes nothing.
    const Case cases[] = {
        {0, {}, "write protect is off\n", "", 0},
        {1, {}, "write protect is on\n", "", 1},
        {2, {}, "write protect is on\n", "", 2},
        {0, {"on"}, "", unsaved, 1},
        {1, {"on"}, "", "", 1},  // already on: the image stays clean
        {2, {"on"}, "", unsaved, 1},
        {0, {"off"}, "", "", 0},
        {1, {"off"}, "", unsaved, 0},
        {2, {"off"}, "", unsaved, 0},
        {1, {"ON"}, "", kWpHelp, 1},
        {1, {"on", "off"}, "", kWpHelp, 1},
        {0, {"yes"}, "", kWpHelp, 0},
    };
    for (const Case& c : cases) {
        // Names each failure by stored value and first argument, for example "2 wp on".
        const std::string label = std::to_string(c.stored) + " wp" + (c.args.empty() ? "" : " " + c.args.front());
        ImageFile image(smallImage().writeProtect(c.stored));
        std::vector<std::string> args{"wp"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult unsavedRun = image.run(args);
        EXPECT_EQ(unsavedRun.out, c.out) << label;
        EXPECT_EQ(unsavedRun.err, c.err) << label;
        // Without -save the file must stay as built, whatever the command changed in memory.
        EXPECT_EQ(image.bytes("disk.zarn"), image.builder.image()) << label;

        // The same file is reused; the run without -save left it as built, so this run starts from
        // the same stored byte.
        args.insert(args.begin(), "-save");
        const RunResult saved = image.run(args);
        EXPECT_EQ(saved.out, c.out) << label;
        // With -save the unsaved warning goes away, but the help printed for a refused argument
        // stays.
        EXPECT_EQ(saved.err, c.err == unsaved ? "" : c.err) << label;
        ImageBuilder expected = image.builder;
        expected.writeProtect(c.after);
        EXPECT_EQ(image.bytes("disk.zarn"), expected.image()) << label;
    }
}

TEST(MetaPlatter, DefaultPlatterAndPrompt) {
    ImageFile two(smallImage(2));
    // platter 2 switches the prompt to zarn/2; 3, 0 and 99999999999, which is larger than a 32-bit
    // int, are ignored with the platter count; two and 1 2 print the help; 001 selects platter 1;
    // platter/2 only reports the value 1.
    RunResult result = two.run({}, "platter\nplatter 2\nplatter\nplatter 3\nplatter 0\nplatter 99999999999\n"
                                   "platter two\nplatter 1 2\nplatter 001\nplatter/2\n");
    EXPECT_EQ(result.out, kBanner +
                              "zarn/1>default platter value is 1\n"
                              "zarn/1>zarn/2>default platter value is 2\n"
                              "zarn/2>Ignored: disk has 2 platters\n"
                              "zarn/2>Ignored: disk has 2 platters\n"
                              "zarn/2>Ignored: disk has 2 platters\n"
                              "zarn/2>" + kPlatterHelp +
                              "zarn/2>" + kPlatterHelp +
                              "zarn/2>zarn/1>default platter value is 1\n"
                              "zarn/1>\n");

    ImageFile one(smallImage());
    // A one-platter image keeps the plain zarn> prompt and accepts platter 1 without output.
    EXPECT_EQ(one.run({}, "platter 2\nplatter 1\nplatter\n").out,
              kBanner + "zarn>Ignored: disk has 1 platters\nzarn>zarn>default platter value is 1\nzarn>\n");
}

TEST(MetaSave, SaveAndSaveUnderAnotherName) {
    ImageFile image(smallImage().label("ORIGINAL"));
    // The mode is set to owner read-write and group read so that the final save can be checked for
    // keeping it.
    fs::permissions(image.dir / "disk.zarn", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // fresh.zarn is saved before any change, COPY goes to copy.zarn, and after wp on the plain
    // save writes disk.zarn.
    RunResult result = image.run({}, "save fresh.zarn\nlabel COPY\nsave copy.zarn\nwp on\nsave\nexit\n");
    // Each save clears the unsaved state, so exit asks nothing.
    EXPECT_EQ(result.out, kBanner + "zarn>zarn>zarn>zarn>zarn>zarn>");

    // An unchanged image is written all the same.
    EXPECT_EQ(image.bytes("fresh.zarn"), image.builder.image());
    ImageBuilder copy = image.builder;
    copy.label("COPY");
    EXPECT_EQ(image.bytes("copy.zarn"), copy.image());
    // The later save went to the file the image came from, keeping its permission bits.
    ImageBuilder original = copy;
    original.writeProtect(1);
    EXPECT_EQ(image.bytes("disk.zarn"), original.image());
    EXPECT_EQ(fs::status(image.dir / "disk.zarn").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // None of the three saves leaves any other file in the folder.
    EXPECT_EQ(image.entries(), (std::set<std::string>{"copy.zarn", "disk.zarn", "fresh.zarn"}));
}

TEST(MetaSave, TooManyArgumentsShowTheUsage) {
    ImageFile image(smallImage());
    EXPECT_EQ(image.run({"save", "a", "b"}).err,
              "This command takes takes at most one argument\n" + image.run({"help"}).out);
    EXPECT_EQ(image.entries(), std::set<std::string>{"disk.zarn"});
}

TEST(MetaSave, FailedSaveKeepsTheOldFileAndTheChanges) {
    ImageFile image(smallImage());
    fs::create_directory(image.dir / "blocked.zarn");
    // These fail for every user, root included.
    RunResult result = image.run({}, "label CHANGED\nsave blocked.zarn\nsave disk.zarn/inner.zarn\nsave missing/x.zarn\n"
                                     "exit\nn\nexit\ny\n");
    // The first exit is answered n, which prints the save hint and returns to the prompt; the
    // second is answered y and leaves.
    EXPECT_EQ(result.out, kBanner +
                              "zarn>zarn>Couldn't save the image to blocked.zarn: Is a directory\n"
                              "zarn>Couldn't save the image to disk.zarn/inner.zarn: Not a directory\n"
                              "zarn>Couldn't save the image to missing/x.zarn: No such file or directory\n"
                              "zarn>" + kExitQuestion + "Use the 'save' command to save changes\n"
                              "zarn>" + kExitQuestion);
    // Failed saves leave disk.zarn, the empty blocked.zarn folder and the folder listing as they
    // were.
    EXPECT_EQ(image.bytes("disk.zarn"), image.builder.image());
    EXPECT_TRUE(fs::is_empty(image.dir / "blocked.zarn"));
    EXPECT_EQ(image.entries(), (std::set<std::string>{"blocked.zarn", "disk.zarn"}));

    // One-shot "-save" past the file-size limit: one line, status 1, old file intact.
    {
        // The image is 8448 bytes.
        RunResult limited = runZarnutil({"disk.zarn", "-save", "label", "CHANGED"}, {},
                                        {.workingDirectory = image.dir.path(), .runner = {"prlimit", "--fsize=4096"}});
        // 8448 bytes exceed the 4096-byte limit, so the write fails part way; even so, disk.zarn
        // must keep its old bytes and no other file may remain.
        EXPECT_EQ(limited.err, "Couldn't save the image to disk.zarn: File too large\n");
        EXPECT_EQ(limited.status, 1);
        EXPECT_EQ(image.bytes("disk.zarn"), image.builder.image());
        EXPECT_EQ(image.entries(), (std::set<std::string>{"blocked.zarn", "disk.zarn"}));
    }

    // Root writes into a read-only folder regardless, so only others can see this.
    if (geteuid() != 0) {
        // Only the folder loses write permission; disk.zarn keeps its owner-write bit, and the
        // save is still expected to fail with Permission denied.
        fs::permissions(image.dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        RunResult denied = image.run({}, "label CHANGED\nsave\nexit\ny\n");
        // Write permission is given back right after the run so that the folder can be read and
        // removed afterwards.
        fs::permissions(image.dir.path(), fs::perms::owner_all);
        EXPECT_EQ(denied.out, kBanner + "zarn>zarn>Couldn't save the image to disk.zarn: Permission denied\nzarn>" +
                                  kExitQuestion);
        EXPECT_EQ(image.bytes("disk.zarn"), image.builder.image());
    }
}

TEST(MetaSave, IntoAZipArchive) {
    ImageFile image(smallImage().label("ZIPPED"));
    {
        // The stream closes at the end of its block, so notes.txt is complete before its bytes are
        // read.
        std::ofstream notes(image.dir / "notes.txt");
        notes << "hello\n";
    }
    const std::vector<Byte> notes = image.bytes("notes.txt");
    writeZip(image.dir / "disk.zip", {{"disk.zarn", image.bytes("disk.zarn")}, {"notes.txt", notes}});
    // Runs zarnutil inside the image's folder with no runner in front of it.
    const ZarnProcess::Settings inFolder{image.dir.path(), {}};

    // The image goes back as the first member, under its name; the others stay.
    RunResult interactive = runZarnutil({"disk.zip"}, "label CHANGED\nsave\nsave plain.zarn\nexit\n", inFolder);
    // Both saves clear the unsaved state, so exit asks nothing.
    EXPECT_EQ(interactive.out, kBanner + "zarn>zarn>zarn>zarn>");
    ImageBuilder changed = image.builder;
    changed.label("CHANGED");
    // The archive keeps its member order: the image first under its own name, then notes.txt
    // unchanged.
    EXPECT_EQ(zipMembers(image.dir / "disk.zip"), (ZipMembers{{"disk.zarn", changed.image()}, {"notes.txt", notes}}));
    EXPECT_EQ(image.bytes("plain.zarn"), changed.image());

    // One-shot "-save" does the same.
    RunResult oneShot = runZarnutil({"disk.zip", "-save", "wp", "on"}, {}, inFolder);
    EXPECT_EQ(oneShot.out, "");
    EXPECT_EQ(oneShot.status, 0);
    changed.writeProtect(1);
    EXPECT_EQ(zipMembers(image.dir / "disk.zip"), (ZipMembers{{"disk.zarn", changed.image()}, {"notes.txt", notes}}));

    // A new archive gets one member named after it.
    EXPECT_EQ(runZarnutil({"disk.zip", "save", "copy.zip"}, {}, inFolder).out, "");
    // The single member takes the archive's name with .zarn in place of .zip.
    EXPECT_EQ(zipMembers(image.dir / "copy.zip"), (ZipMembers{{"copy.zarn", changed.image()}}));

    // A file that isn't an archive is not replaced.
    fs::copy_file(image.dir / "notes.txt", image.dir / "notes.zip");
    RunResult refused = runZarnutil({"disk.zip", "save", "notes.zip"}, {}, inFolder);
    // notes.zip holds plain text, so the save is refused rather than replacing it.
    EXPECT_EQ(refused.err, "Couldn't save the image to notes.zip: Not a zip archive\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(image.bytes("notes.zip"), notes);
    // Only the files made here are present, so no save left anything else behind.
    EXPECT_EQ(image.entries(), (std::set<std::string>{"copy.zip", "disk.zarn", "disk.zip", "notes.txt", "notes.zip",
                                                      "plain.zarn"}));
}
