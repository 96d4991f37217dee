// End-to-end: saving never destroys what the user has: a file changed by
// another program, a read-only file, links, and a save that is killed or
// interrupted half-way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "compose/CatalogBuilder.h"
#include "compose/FileLayout.h"
#include "compose/ImageBuilder.h"
#include "disk/ZarnDisk.h"
#include "disk/ZarnIndex.h"
#include "disk/catalogRecords.h"
#include "support/MessageSink.h"
#include "fixture/ImageFile.h"
#include "fixture/ShellTexts.h"
#include "fixture/TempDir.h"
#include "fixture/ZipArchive.h"
#include "fixture/ZarnProcess.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

NoMessages unread;

ImageBuilder labelled(const std::string& label, int platters = 1, int sectors = 32) {
    ImageBuilder builder(platters, sectors);
    for (int p = 0; p < platters; ++p) builder.bytes(p, 0, 0, {0x00, 0x01});
    builder.label(label);
    return builder;
}

// Waits until the program holds the new image that a save is writing open in
// `folder`: a file without a name yet ("#INODE (deleted)" in /proc) or under
// a hidden temporary one. (The image itself is open while the save holds its
// lock.) Gives up, returning false, once `outran` holds: the save got past
// that moment before the test saw it.
bool waitForSaveInProgress(pid_t pid, const fs::path& folder, const std::function<bool()>& outran = {}) {
    const std::string prefix = folder.string() + "/";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code gone;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
            std::error_code ignored;
            const std::string open = fs::read_symlink(entry.path(), ignored).string();
            if (open.rfind(prefix, 0) != 0) continue;
            const char first = open.size() > prefix.size() ? open[prefix.size()] : '\0';
            if (first == '#' || first == '.') return true;
        }
        if (outran && outran()) return false;
        std::this_thread::sleep_for(50us);
    }
    return false;
}

// A program started by a shell that waits for one line on standard input
// before it runs the program: the line lets several programs go at once.
std::unique_ptr<ZarnProcess> startHeld(const std::string& program, const std::vector<std::string>& args,
                                       const fs::path& folder) {
    return std::make_unique<ZarnProcess>(
        program, args, ZarnProcess::Settings{.workingDirectory = folder, .runner = {"sh", "-c", "read -r _; exec \"$0\" \"$@\""}});
}

}  // namespace

// Two programs that change the same image at the same moment: each change is
// in the image afterwards, or its program refused it and said so; none is
// lost while its program reports success.
TEST(SaveSafety, TwoWritersAtOnceLoseNoChange) {
    struct Writer {
        std::string program;
        std::vector<std::string> args;
        // True when the image holds this writer's change.
        std::function<bool(ZarnDisk&)> changed;
    };
    const auto named = [](const char* name) {
        return [name](ZarnDisk& disk) {
            const std::optional<ZarnIndex> entry = disk.catalog[0].getIndexEntryByName(ZarnFilename::fromBytes(name));
            return entry && entry->stateByte() == IndexRecord::kValid;
        };
    };
    const Writer putA{ZARNFS_PATH, {"put", "d.zarn", "a.bas"}, named("A")};
    const Writer putB{ZARNFS_PATH, {"put", "d.zarn", "b.bas"}, named("B")};
    const Writer label{ZARNUTIL_PATH, {"d.zarn", "-save", "label", "NEW"},
                       [](ZarnDisk& disk) { return disk.label().starts_with("NEW "); }};
    const Writer rename{ZARNFS_PATH, {"mv", "d.zarn", "OLD", "C"},
                        [=](ZarnDisk& disk) { return named("C")(disk) && !named("OLD")(disk); }};
    const std::pair<Writer, Writer> pairs[] = {{putA, putB}, {putA, label}, {rename, putB}};
    constexpr int kTrials = 8;

    ImageBuilder before(1, 64);
    CatalogBuilder catalog(before);
    catalog.header(IndexStyle::New, 2, 1, 63);
    catalog.header(IndexStyle::New, 2, FileLayout(catalog).program("OLD", "10 END\n", 2), 63);
    before.label("OLD");
    for (const auto& [first, second] : pairs) {
        for (int trial = 0; trial < kTrials; ++trial) {
            SCOPED_TRACE(first.args.front() + " and " + second.args[second.args[0] == "d.zarn" ? 2 : 0] + ", trial " +
                         std::to_string(trial));
            ImageFile image(before, "d.zarn");
            std::ofstream(image.dir / "a.bas") << "10 PRINT \"A\"\n";
            std::ofstream(image.dir / "b.bas") << "10 PRINT \"B\"\n";
            std::unique_ptr<ZarnProcess> one = startHeld(first.program, first.args, image.dir.path());
            std::unique_ptr<ZarnProcess> two = startHeld(second.program, second.args, image.dir.path());
            one->write("\n");
            two->write("\n");
            const RunResult results[] = {one->finish(), two->finish()};
            ZarnDisk after;
            after.read((image.dir / "d.zarn").string(), unread);
            const Writer* writers[] = {&first, &second};
            for (int w = 0; w < 2; ++w) {
                const RunResult& result = results[w];
                if (result.status == 0) {
                    EXPECT_TRUE(writers[w]->changed(after)) << "writer " << w << " reported success, its change is lost";
                } else {
                    EXPECT_EQ(result.status, 1);
                    EXPECT_NE((result.out + result.err).find("changed on disk since it was read"), std::string::npos)
                        << result.out << result.err;
                }
            }
            EXPECT_EQ(image.entries(), (std::set<std::string>{"a.bas", "b.bas", "d.zarn"}));
        }
    }
}

TEST(SaveSafety, FileChangedOnDiskSinceItWasReadIsNotReplaced) {
    struct Case {
        const char* label;
        bool replaceByRename;  // else rewritten in place
    };
    for (const Case c : {Case{"rewritten", false}, Case{"replaced", true}}) {
        ImageFile image(labelled("ORIGINAL"));
        ZarnProcess process({image.name}, {image.dir.path(), {}});
        // This program's own save does not count as a change by another.
        process.write("label MINE\nsave\n");
        ASSERT_TRUE(process.waitForOutput("zarn>zarn>zarn>")) << c.label;
        const fs::file_time_type saved = fs::last_write_time(image.dir / "disk.zarn");
        const ImageBuilder theirs = labelled("THEIRS");
        if (c.replaceByRename) {
            theirs.writeTo(image.dir / "new.zarn");
            fs::rename(image.dir / "new.zarn", image.dir / "disk.zarn");
        } else {
            std::ofstream(image.dir / "disk.zarn", std::ios::binary | std::ios::in)
                .write(reinterpret_cast<const char*>(theirs.image().data()), 64 + 16);
        }
        // A later time than the save's, however coarse the file system's clock.
        fs::last_write_time(image.dir / "disk.zarn", saved + 2s);
        const std::vector<Byte> before = image.bytes("disk.zarn");
        process.write("label MINE2\nsave\nsave ./disk.zarn\nsave other.zarn\nexit\n");
        RunResult result = process.finish();
        const std::string refusal = "changed on disk since it was read; save it under another name\n";
        EXPECT_EQ(result.out, kBanner + "zarn>zarn>zarn>zarn>Not saved: disk.zarn " + refusal +
                                  "zarn>Not saved: ./disk.zarn " + refusal + "zarn>zarn>")
            << c.label;
        EXPECT_EQ(image.bytes("disk.zarn"), before) << c.label;
        EXPECT_EQ(image.bytes("other.zarn"), labelled("MINE2").image()) << c.label;
    }
}

TEST(SaveSafety, ReadOnlyTargetIsNotReplaced) {
    ImageFile image(labelled("ORIGINAL"));
    const std::vector<Byte> original = image.builder.image();
    // No write permission bit at all: read-only for every user, root included.
    fs::permissions(image.dir / "disk.zarn", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::copy_file(image.dir / "disk.zarn", image.dir / "copy.zarn");
    RunResult oneShot = image.run({"-save", "label", "CHANGED"});
    EXPECT_EQ(oneShot.err, "Not saved: disk.zarn is read-only\n");
    EXPECT_EQ(oneShot.status, 1);
    RunResult other = image.run({}, "save copy.zarn\nexit\ny\n");
    EXPECT_EQ(other.out, kBanner + "zarn>Not saved: copy.zarn is read-only\nzarn>");
    EXPECT_EQ(image.bytes("disk.zarn"), original);
    EXPECT_EQ(image.bytes("copy.zarn"), original);
}

// A file of another user, in a folder that its user may write: renaming over
// it would succeed, writing it would not.
TEST(SaveSafety, FileOfAnotherUserIsNotReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
    const std::vector<std::string> runner = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (runZarnutil({"--help"}, {}, {.runner = runner}).out.find("Usage:") == std::string::npos) {
        GTEST_SKIP() << "setpriv can't run the program as user 65534 (missing, or the user can't reach the program)";
    }
    ImageFile image(labelled("ORIGINAL"));
    const std::vector<Byte> original = image.builder.image();
    fs::permissions(image.dir / "disk.zarn", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                 fs::perms::others_read);
    fs::permissions(image.dir.path(), fs::perms::all);
    RunResult unprivileged = runZarnutil({"disk.zarn", "-save", "label", "CHANGED"}, {},
                                         {.workingDirectory = image.dir.path(), .runner = runner});
    EXPECT_EQ(unprivileged.err, "Not saved: disk.zarn is read-only\n");
    EXPECT_EQ(unprivileged.status, 1);
    EXPECT_EQ(image.bytes("disk.zarn"), original);
}

// A file that its group may write, saved by a member of the group who does
// not own it: the image keeps its owner and group (a new file could get
// neither), also where the folder may not be written. It is rewritten in
// place, and no recovery file stays behind.
TEST(SaveSafety, SaveByAMemberOfTheGroupKeepsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
    const std::vector<std::string> runner = {"setpriv", "--reuid=65534", "--regid=65534", "--groups=100"};
    if (runZarnutil({"--help"}, {}, {.runner = runner}).out.find("Usage:") == std::string::npos) {
        GTEST_SKIP() << "setpriv can't run the program as user 65534 (missing, or the user can't reach the program)";
    }
    struct Case {
        const char* what;
        bool folderWritable;
        bool zarnfs;  // else zarnutil
    };
    for (const Case c : {Case{"zarnutil, open folder", true, false}, Case{"zarnutil, closed folder", false, false},
                         Case{"zarnfs, open folder", true, true}, Case{"zarnfs, closed folder", false, true}}) {
        SCOPED_TRACE(c.what);
        ImageBuilder before(1, 64);
        CatalogBuilder(before).header(IndexStyle::New, 2, 1, 63);
        ImageFile image(before);
        TempDir temporary;
        fs::permissions(temporary.path(), fs::perms::all);
        std::ofstream(image.dir / "a.bas") << "10 END\n";
        const fs::path file = image.dir / "disk.zarn";
        ASSERT_EQ(::chown(file.c_str(), 1000, 100), 0);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read);
        fs::permissions(image.dir.path(), c.folderWritable ? fs::perms::all
                                                           : fs::perms::owner_all | fs::perms::group_read |
                                                                 fs::perms::group_exec | fs::perms::others_read |
                                                                 fs::perms::others_exec);
        struct stat was {};
        ::stat(file.c_str(), &was);
        const ZarnProcess::Settings settings{.workingDirectory = image.dir.path(),
                                             .environment = {"TMPDIR=" + temporary.path().string()},
                                             .runner = runner};
        const RunResult result = c.zarnfs ? runZarnfs({"put", "disk.zarn", "a.bas"}, settings)
                                          : runZarnutil({"disk.zarn", "-save", "label", "NEW"}, {}, settings);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.out + result.err, "");
        struct stat now {};
        ::stat(file.c_str(), &now);
        EXPECT_EQ(now.st_uid, 1000u);
        EXPECT_EQ(now.st_gid, 100u);
        EXPECT_EQ(now.st_mode & 07777, 0664u);
        EXPECT_EQ(now.st_ino, was.st_ino);
        ZarnDisk after;
        after.read(file.string(), unread);
        if (c.zarnfs) {
            EXPECT_TRUE(after.catalog[0].getIndexEntryByName(ZarnFilename::fromBytes("A")).has_value());
        } else {
            EXPECT_TRUE(after.label().starts_with("NEW "));
        }
        EXPECT_EQ(image.entries(), (std::set<std::string>{"a.bas", "disk.zarn"}));
        EXPECT_TRUE(fs::is_empty(temporary.path()));
        fs::permissions(image.dir.path(), fs::perms::owner_all);
    }
}

TEST(SaveSafety, LinksKeepTheirNamesAndAllSeeTheNewImage) {
    ImageFile image(labelled("ORIGINAL"));
    fs::create_directory(image.dir / "sub");
    // Links to files that don't exist yet: the file each one names is written.
    fs::create_symlink("new.zarn", image.dir / "dangling.zarn");
    fs::create_symlink("sub/middle.zarn", image.dir / "chain.zarn");
    fs::create_symlink("deep.zarn", image.dir / "sub" / "middle.zarn");
    // Other hard links: rewritten in place, so every name sees the new image.
    fs::create_hard_link(image.dir / "disk.zarn", image.dir / "hard.zarn");
    const auto inode = [&](const char* name) {
        struct stat info {};
        ::stat((image.dir / name).c_str(), &info);
        return info.st_ino;
    };
    const ino_t before = inode("disk.zarn");

    RunResult result = image.run({}, "label NEW\nsave dangling.zarn\nsave chain.zarn\nsave\nexit\n");
    EXPECT_EQ(result.out, kBanner + "zarn>zarn>zarn>zarn>zarn>");
    const std::vector<Byte> expected = labelled("NEW").image();
    for (const char* name : {"new.zarn", "sub/deep.zarn", "disk.zarn", "hard.zarn"}) {
        EXPECT_EQ(image.bytes(name), expected) << name;
    }
    for (const char* link : {"dangling.zarn", "chain.zarn", "sub/middle.zarn"}) {
        EXPECT_TRUE(fs::is_symlink(image.dir / link)) << link;
    }
    EXPECT_EQ(inode("disk.zarn"), before);
    EXPECT_EQ(fs::hard_link_count(image.dir / "disk.zarn"), 2u);
    EXPECT_EQ(image.entries(), (std::set<std::string>{"chain.zarn", "dangling.zarn", "disk.zarn", "hard.zarn",
                                                      "new.zarn", "sub"}));
}

// The inode of the file at `path`, or 0 when there is none: a save that
// replaces the image gives its name another inode.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Waits until `done` holds, looking again and again.
template <typename Condition>
bool waitUntil(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50us);
    }
    return true;
}

// Stops the program (a child of this one) and returns once it has stopped.
void stopAndWait(pid_t pid) {
    ::kill(pid, SIGSTOP);
    siginfo_t stopped{};
    while (waitid(P_PID, static_cast<id_t>(pid), &stopped, WSTOPPED) != 0 && errno == EINTR) {
    }
}

// Where the save stood when the program was stopped.
enum class SaveMoment {
    writing,   // the new image was being written beside the old one
    replaced,  // the new image had taken the old one's place
};

// An image of several megabytes, written in several chunks and synced: the
// program is caught while its save writes it. 4 MiB, or 2 MiB under the
// sanitizers, which slow every byte that the test and the program touch.
#ifdef __SANITIZE_ADDRESS__
constexpr int kLargeSectors = 4096;
#else
constexpr int kLargeSectors = 8192;
#endif

class SaveOfALargeImage : public testing::Test {
protected:
    SaveOfALargeImage() : image(labelled("OLD", 2, kLargeSectors), "big.zarn") {}

    // Starts the program on the old image, changes the label and starts a
    // save; stops the program at `moment` of the save (or a later one, when
    // the save outran the test) and tells the moment at which it stopped.
    std::pair<std::unique_ptr<ZarnProcess>, SaveMoment> stopDuringSave(SaveMoment moment) {
        image.builder.writeTo(image.dir / image.name);
        const ino_t old = inodeOf(image.dir / image.name);
        auto process = std::make_unique<ZarnProcess>(std::vector<std::string>{image.name},
                                                     ZarnProcess::Settings{image.dir.path(), {}});
        process->write("label NEW\n");
        EXPECT_TRUE(process->waitForOutput("zarn/1>zarn/1>"));
        process->write("save\n");
        const auto replaced = [&] { return inodeOf(image.dir / image.name) != old; };
        waitForSaveInProgress(process->pid(), image.dir.path(), replaced);
        if (moment == SaveMoment::replaced) {
            EXPECT_TRUE(waitUntil(replaced));
        }
        stopAndWait(process->pid());
        const SaveMoment stoppedAt =
            inodeOf(image.dir / image.name) != old ? SaveMoment::replaced : SaveMoment::writing;
        return {std::move(process), stoppedAt};
    }

    ImageFile image;
    const std::vector<Byte> newImage = labelled("NEW", 2, kLargeSectors).image();
};

// Killed while the new image is written, the old image stays; killed once
// the new one has replaced it, the new one stays. The test stops the program
// at each of these moments (trying again when a save outruns it) and kills
// it there; no temporary file is ever left.
TEST_F(SaveOfALargeImage, KilledHalfWayLeavesNoTemporaryFile) {
    for (const SaveMoment wanted : {SaveMoment::writing, SaveMoment::replaced}) {
        const char* const name = wanted == SaveMoment::writing ? "while writing" : "once replaced";
        bool killedThere = false;
        for (int attempt = 0; attempt < 5 && !killedThere && !HasFailure(); ++attempt) {
            auto [process, stoppedAt] = stopDuringSave(wanted);
            process->signal(SIGKILL);
            process->finish();
            EXPECT_EQ(image.entries(), std::set<std::string>{"big.zarn"}) << name;
            const std::vector<Byte> after = image.bytes("big.zarn");
            if (stoppedAt == SaveMoment::replaced) {
                EXPECT_TRUE(after == newImage) << name;
            } else {
                EXPECT_TRUE(after == image.builder.image()) << name;
            }
            killedThere = stoppedAt == wanted;
        }
        EXPECT_TRUE(killedThere) << "never stopped " << name;
    }
}

// Interrupted while the new image is written or once it has replaced the old
// one: either the save was abandoned before its final step (and the image is
// still unsaved), or it completed and nothing says otherwise.
TEST_F(SaveOfALargeImage, InterruptedSaveSaysWhatHappened) {
    for (const SaveMoment moment : {SaveMoment::writing, SaveMoment::replaced}) {
        const char* const name = moment == SaveMoment::writing ? "while writing" : "once replaced";
        auto [process, stoppedAt] = stopDuringSave(moment);
        process->signal(SIGINT);
        process->signal(SIGCONT);
        process->write("exit\ny\n");
        RunResult result = process->finish();
        const std::vector<Byte> after = image.bytes("big.zarn");
        if (after == newImage) {
            EXPECT_EQ(result.out, kBanner + "zarn/1>zarn/1>zarn/1>") << name;
        } else {
            EXPECT_EQ(stoppedAt, SaveMoment::writing) << name;
            EXPECT_EQ(after, image.builder.image()) << name;
            EXPECT_EQ(result.out, kBanner + "zarn/1>zarn/1><<command interrupted>>\nzarn/1>" + kExitQuestion) << name;
        }
        EXPECT_EQ(image.entries(), std::set<std::string>{"big.zarn"}) << name;
    }
}

// A save into a zip archive killed at any moment leaves the archive whole
// (old or new) and no temporary file beside it. The image's sectors hold
// bytes that do not compress, so that the archive is as large as the image
// and its writing can be caught; a save that outruns the test is tried again.
TEST(SaveSafety, KilledZipSaveLeavesNoTemporaryFile) {
    TempDir dir;
    ImageBuilder builder = labelled("OLD", 1, 2 * kLargeSectors);
    std::mt19937 noise(2200);
    for (int sector = 1; sector < builder.sectorsPerPlatter(); ++sector) {
        for (Byte& byte : builder.sectorBytes(0, sector)) byte = static_cast<Byte>(noise());
    }
    const fs::path archive = dir / "big.zip";
    for (const SaveMoment wanted : {SaveMoment::writing, SaveMoment::replaced}) {
        const char* const name = wanted == SaveMoment::writing ? "while writing" : "once replaced";
        bool killedThere = false;
        for (int attempt = 0; attempt < 5 && !killedThere && !HasFailure(); ++attempt) {
            writeZip(archive, {{"big.zarn", builder.image()}});
            const ino_t old = inodeOf(archive);
            ZarnProcess process({"big.zip"}, {dir.path(), {}});
            process.write("label NEW\n");
            ASSERT_TRUE(process.waitForOutput("zarn>zarn>"));
            process.write("save\n");
            const auto replaced = [&] { return inodeOf(archive) != old; };
            waitForSaveInProgress(process.pid(), dir.path(), replaced);
            if (wanted == SaveMoment::replaced) {
                EXPECT_TRUE(waitUntil(replaced)) << name;
            }
            stopAndWait(process.pid());
            const SaveMoment stoppedAt = replaced() ? SaveMoment::replaced : SaveMoment::writing;
            process.signal(SIGKILL);
            process.finish();
            std::set<std::string> entries;
            for (const auto& entry : fs::directory_iterator(dir.path())) entries.insert(entry.path().filename().string());
            EXPECT_EQ(entries, std::set<std::string>{"big.zip"}) << name;
            ZarnDisk after;
            after.read(archive.string(), unread);
            EXPECT_TRUE(after.label().starts_with(stoppedAt == SaveMoment::replaced ? "NEW " : "OLD ")) << name;
            killedThere = stoppedAt == wanted;
        }
        EXPECT_TRUE(killedThere) << "never stopped " << name;
    }
}

// An image with a second hard link is rewritten in place; a kill while that
// lasts leaves the complete new image in a recovery file beside it, which
// both programs then tell of (and refuse to save over) until the user
// finishes the save as they say.
TEST(SaveSafety, KilledInPlaceRewriteLeavesARecoveryFile) {
    // Large enough that the rewriting, and the sync that ends it, can be caught.
    ImageFile image(labelled("OLD", 1, 2 * kLargeSectors), "big.zarn");
    const std::vector<Byte> newImage = labelled("NEW", 1, 2 * kLargeSectors).image();
    fs::create_hard_link(image.dir / "big.zarn", image.dir / "link.zarn");
    const fs::path recovery = image.dir / "big.zarn.zarn-save";
    bool caught = false;
    for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
        image.builder.writeTo(image.dir / image.name);
        ZarnProcess process({image.name}, {image.dir.path(), {}});
        process.write("label NEW\n");
        ASSERT_TRUE(process.waitForOutput("zarn>zarn>"));
        process.write("save\n");
        // The recovery file is named right before the rewriting starts.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The next prompt tells that the save is over: the kill came too late.
        bool saved = false;
        while (!fs::exists(recovery) && !saved && std::chrono::steady_clock::now() < deadline) {
            saved = process.waitForOutput("zarn>zarn>zarn>", 0ms);
            std::this_thread::sleep_for(50us);
        }
        stopAndWait(process.pid());
        process.signal(SIGKILL);
        process.finish();
        caught = fs::exists(recovery);
        if (!caught) {
            EXPECT_EQ(image.bytes("big.zarn"), newImage) << "the save ended before the kill";
        }
    }
    ASSERT_TRUE(caught) << "no kill came while the image was rewritten";
    EXPECT_EQ(image.bytes("big.zarn.zarn-save"), newImage);
    EXPECT_EQ(image.entries(), (std::set<std::string>{"big.zarn", "big.zarn.zarn-save", "link.zarn"}));

    const std::string notice =
        "a save of big.zarn was cut short and may have torn it; the complete new image is in big.zarn.zarn-save "
        "(\"cp big.zarn.zarn-save big.zarn && rm big.zarn.zarn-save\" finishes the save)\n";
    const std::vector<Byte> torn = image.bytes("big.zarn");
    const RunResult shown = image.run({"-save", "label", "OTHER"});
    EXPECT_EQ(shown.err, "Warning: " + notice + "Not saved: " + notice);
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.status, 1);
    std::ofstream(image.dir / "a.bas") << "10 END\n";
    const RunResult put = runZarnfs({"put", "big.zarn", "a.bas"}, image.dir.path());
    EXPECT_EQ(put.err, "zarnfs: " + notice);
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(image.bytes("big.zarn"), torn);
    EXPECT_EQ(image.bytes("big.zarn.zarn-save"), newImage);

    // The user's way out, as the line gives it.
    const RunResult finished = runZarnutil({}, {}, {.workingDirectory = image.dir.path(),
                                                    .runner = {"sh", "-c", "cp big.zarn.zarn-save big.zarn && rm big.zarn.zarn-save"}});
    ASSERT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(image.bytes("big.zarn"), newImage);
    EXPECT_EQ(image.bytes("link.zarn"), newImage);
    EXPECT_EQ(image.run({"label"}).err, "");
}
