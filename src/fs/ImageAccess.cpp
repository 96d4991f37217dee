/*
 * Opens an image for one zarnfs command. parseImageWord splits an IMAGE[/P] word into a path and a
 * 0-based platter. The constructor then takes the file lock for a change, reads the disk, and
 * checks the platter and the flags that bar a change. Commands reach the platter's catalog through
 * catalogProblem and requireCatalog. Every write goes through the local save wrapper, which turns
 * a thrown failure or a failed SaveResult into one FsError line.
 */
#include "fs/ImageAccess.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <regex>
#include <system_error>

#include "analysis/check.h"
#include "disk/imageSave.h"
#include "support/textutil.h"

ImageWord parseImageWord(std::string_view word) {
    if (word.empty()) throw FsError("an image path can't be empty");
    const std::string whole(word);
    struct stat info {};
    // A path that stat finds is taken whole, so a file named "2" in a folder "d" opens as "d/2"
    // and not as platter 2 of "d".
    if (stat(whole.c_str(), &info) == 0) return {whole, 0};
    static const std::regex withPlatter(R"((.+)/([0-9]+))");
    std::smatch match;
    if (std::regex_match(whole, match, withPlatter)) {
        const std::optional<int> number = decimalValue(match[2].str());
        // "d.zarn/0" is refused here; "d.zarn/3" gives the path "d.zarn" and platter 2.
        if (!number || *number < 1) throw FsError(whole + ": platters are numbered from 1");
        return {match[1].str(), *number - 1, true};
    }
    return {whole, 0};
}

ImageAccess::ImageAccess(std::string_view word, Purpose purpose) : word_(parseImageWord(word)) {
    // The notice is looked for before the lock is taken, so a change refused for it never locks
    // the file.
    if (const std::optional<std::string> notice = unfinishedSaveNotice(word_.path)) {
        if (purpose == Purpose::change) throw FsError(*notice);
        std::fprintf(stderr, "zarnfs: %s\n", notice->c_str());
    }
    try {
        // The lock comes before the read, so no other program can change the file between this
        // read and the save that replaces it.
        if (purpose == Purpose::change) lock_ = FileLock::take(word_.path);
    } catch (const LockBusy&) {
        throw FsError(word_.path + ": another program is changing the image; try again");
    } catch (const std::system_error& failure) {
        throw FsError(word_.path + ": " + failure.code().message());
    }
    // The image's own line becomes the refusal; the zip library's report,
    // which the user may need too, goes to the error stream first.
    CollectedMessages messages;
    // Only an unreadable image prints the collected details; the other failures report their own
    // message alone.
    const auto showDetails = [&] {
        for (const std::string& detail : messages.details()) std::fprintf(stderr, "%s\n", detail.c_str());
    };
    try {
        disk_.read(word_.path, messages);
    } catch (const ImageUnreadable& failure) {
        showDetails();
        throw FsError(word_.path + ": " + failure.what());
    } catch (const std::system_error& failure) {
        throw FsError(word_.path + ": " + failure.code().message());
    } catch (const std::bad_alloc&) {
        throw FsError(word_.path + ": not enough memory to hold the image");
    } catch (const std::exception& failure) {
        throw FsError(word_.path + ": " + failure.what());
    }
    // On a one-platter image, "d.zarn/2" gives platter 1, which is not below numPlatters() of 1,
    // and is refused as "no platter 2; the image has 1".
    if (word_.platter >= disk_.numPlatters()) {
        throw FsError(sfmt("%s: no platter %d; the image has %d", word_.path.c_str(), word_.platter + 1,
                           disk_.numPlatters()));
    }
    if (purpose == Purpose::change) {
        if (disk_.readFromArchive()) {
            throw FsError(word_.path + ": the image was read from a zip archive; zarnfs changes plain image files only");
        }
        if (disk_.getWriteProtect() != 0) {
            throw FsError(word_.path + ": the image is write-protected (\"zarnutil " + word_.path +
                          " -save wp off\" clears that)");
        }
    }
}

std::string ImageAccess::where() const {
    return disk_.numPlatters() > 1 ? sfmt("%s/%d", word_.path.c_str(), word_.platter + 1) : word_.path;
}

std::optional<std::string> ImageAccess::catalogProblem(int platter) {
    Catalog& cat = disk_.catalog.at(static_cast<std::size_t>(platter));
    if (!cat.hasCatalog()) return "the platter has no catalog";
    CollectedMessages said;
    const std::optional<bool> verdict = catalogHeaderVerdict(disk_, cat, said);
    // No verdict means the header is usable; true gives the first collected line as the reason,
    // and false is told as a missing catalog.
    if (!verdict.has_value()) return std::nullopt;
    return *verdict ? said.lines().front() : "the platter has no catalog";
}

Catalog& ImageAccess::requireCatalog() {
    if (const std::optional<std::string> problem = catalogProblem(word_.platter)) throw FsError(where() + ": " + *problem);
    return catalog();
}

// A read-only access holds no lock and passes none.
void ImageAccess::save() { writeImageFile(disk_, word_.path, lock_ ? &*lock_ : nullptr); }

namespace {

// Runs one of the saves of both programs, which refuse to replace a file that
// changed on disk since it was read, or one the user may not write.
void save(const std::string& path, const std::function<SaveResult()>& saving) {
    SaveResult result;
    try {
        // Any exception from the save becomes one line that names the path; a result that tests
        // false carries its own message, used as it is.
        result = saving();
    } catch (const std::exception& failure) {
        throw FsError(path + ": cannot save the image: " + failure.what());
    }
    if (!result) throw FsError(result.message);
}

}  // namespace

void writeImageFile(ZarnDisk& disk, const std::string& path, const FileLock* held) {
    save(path, [&] { return saveImage(disk, path, held); });
}

void writeImageFile(const std::string& path, FileParts parts) {
    save(path, [&] { return saveImageFile(path, parts); });
}
