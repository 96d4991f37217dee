#include "shelf/shelfRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <memory>
#include <system_error>

#include "disk/ZarnDisk.h"
#include "handlers/handlerList.h"
#include "shelf/ShelfCache.h"
#include "shelf/collection.h"
#include "shelf/imageAnalysis.h"
#include "shelf/orderedWork.h"
#include "shelf/progressLine.h"
#include "support/FileIdentity.h"
#include "support/Sha256.h"
#include "support/fileReading.h"
#include "support/fileWriting.h"

namespace {

// The file's bytes from its start, whatever was read of it before.
std::vector<Byte> bytesFromStart(int fd, off_t fileSize, const std::string& path) {
    std::vector<Byte> bytes(static_cast<std::size_t>(fileSize));
    if (::lseek(fd, 0, SEEK_SET) != 0) throwErrno(path);
    bytes.resize(readFully(fd, bytes, path));
    return bytes;
}

// The digest of the image file as stored: its header and sectors, as read,
// and whatever follows them in the file.
std::string storedDigest(const ZarnDisk& disk, int fd, off_t fileSize, const std::string& path) {
    Sha256 digest;
    digest.update(disk.header()).update(disk.allSectors());
    auto offset = static_cast<off_t>(ZarnDisk::kHeaderSize + disk.allSectors().size());
    std::vector<Byte> rest(64 * 1024);
    while (offset < fileSize) {
        const ssize_t got = ::pread(fd, rest.data(), rest.size(), offset);
        if (got < 0) throwErrno(path);
        if (got == 0) break;
        digest.update(std::span(rest).first(static_cast<std::size_t>(got)));
        offset += got;
    }
    return digest.hexDigest();
}

// What reading a file of the collection found.
struct ImageFileRead {
    bool image = false;  // false: not an image (nor an archive of one), skipped
    std::optional<std::string> unreadable;  // why an image could not be read
    std::string digest;  // of the image as stored (an archive's member)
    std::uint64_t size = 0;
};

// Reads the regular file open as `fd` into `disk`, known by its first bytes
// and not by its name: an archive's first member, or the file itself. The
// image is read once, into its own storage, and hashed there unless
// `withDigest` is false.
ImageFileRead readImageFile(int fd, const struct stat& info, const std::string& path, ZarnDisk& disk,
                            MessageSink& said, bool withDigest = true) {
    ImageFileRead read;
    if (!S_ISREG(info.st_mode)) return read;
    std::array<Byte, kKindBytes> first{};
    const FileKind kind = kindOfFile(std::span(first).first(readFully(fd, first, path)));
    if (kind == FileKind::other) return read;
    try {
        if (kind == FileKind::archive) {
            const std::vector<Byte> member = ZarnDisk::readFirstArchiveMember(path, said);
            // An archive of something else is no image.
            if (kindOfFile(std::span(member).first(std::min(member.size(), kKindBytes))) != FileKind::image) return read;
            read.size = member.size();
            if (withDigest) read.digest = sha256Hex(member);
            disk.adopt(path, member, said);
        } else if (path.ends_with(".zip")) {
            // An image under an archive's name: read by what it is, not by its name.
            const std::vector<Byte> bytes = bytesFromStart(fd, info.st_size, path);
            read.size = bytes.size();
            if (withDigest) read.digest = sha256Hex(bytes);
            disk.adopt(path, bytes, said);
        } else {
            disk.read(path, said);
            read.size = static_cast<std::uint64_t>(info.st_size);
            if (withDigest) read.digest = storedDigest(disk, fd, info.st_size, path);
        }
    } catch (const ImageUnreadable& failure) {
        read.unreadable = failure.what();
        // Known by the digest of the archive's member when that was read,
        // else of the whole file.
        if (withDigest && read.digest.empty()) {
            const std::vector<Byte> bytes = bytesFromStart(fd, info.st_size, path);
            read.size = bytes.size();
            read.digest = sha256Hex(bytes);
        }
    }
    read.image = true;
    return read;
}


// Images in flight per worker: enough that a slow image does not hold the
// others up, few enough that memory stays small.
constexpr std::size_t kWindowPerWorker = 16;

// What a worker made of one file of the collection.
struct Examined {
    bool image = false;
    std::optional<std::string> problem;  // the file could not be read at all
    ImageRecord record;
    FileListings listings;
    std::optional<StoredRendering> rendering;  // the image's text, kept in the cache (nothing else is then read)
    std::any prepared;  // made of the text kept in the cache
};

class Examiner {
public:
    Examiner(const ShelfSettings& settings, ShelfCache* cache) : settings_(settings), cache_(cache) {}

    // With `rendering`, the image's text kept in the cache is taken in
    // place of its record, when there is one.
    Examined examine(const std::string& path, HandlerList& handlers, const RecordRendering* rendering) const {
        Examined result;
        try {
            if (cache_ != nullptr && fromCache(path, rendering, result)) return result;
            read(path, handlers, rendering, result);
        } catch (const std::system_error& failure) {
            result.problem = failure.what();
        }
        return result;
    }

private:
    // True when the cache knows the file by its identity.
    bool fromCache(const std::string& path, const RecordRendering* rendering, Examined& result) const {
        const std::optional<FileIdentity> identity = FileIdentity::ofPath(path);
        if (!identity) return false;
        const std::optional<std::string> digest = cache_->digestOf(*identity);
        return digest && known(*digest, rendering, result);
    }

    // True when the cache holds the image's text, or else its record.
    bool known(const std::string& digest, const RecordRendering* rendering, Examined& result) const {
        if (rendering != nullptr) {
            result.rendering = cache_->rendering(rendering->name, digest);
            // A text the subcommand can't read (an older form of it) is made again.
            if (result.rendering && rendering->prepare) {
                result.prepared = rendering->prepare(result.rendering->text);
                if (!result.prepared.has_value()) result.rendering.reset();
            }
            if (result.rendering) {
                result.image = true;
                return true;
            }
        }
        return cached(digest, result);
    }

    bool cached(const std::string& digest, Examined& result) const {
        std::optional<ImageRecord> record = cache_->record(digest);
        if (!record) return false;
        if (settings_.statements && !cache_->statements(digest, *record)) return false;
        if (settings_.listings) {
            std::optional<FileListings> listings = cache_->listings(digest);
            if (!listings || listings->size() != record->files.size()) return false;
            result.listings = std::move(*listings);
        }
        result.image = true;
        result.record = std::move(*record);
        return true;
    }

    void read(const std::string& path, HandlerList& handlers, const RecordRendering* rendering, Examined& result) const {
        const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0) throwErrno(path);
        struct stat info {};
        if (fstat(file.get(), &info) != 0) throwErrno(path);
        ZarnDisk disk;
        CollectedMessages said;
        const ImageFileRead read = readImageFile(file.get(), info, path, disk, said);
        if (!read.image) return;
        const std::optional<std::string>& unreadable = read.unreadable;
        const std::string& digest = read.digest;
        const std::uint64_t size = read.size;
        result.image = true;
        const FileIdentity identity = FileIdentity::of(info);
        if (cache_ != nullptr && known(digest, rendering, result)) {
            cache_->remember(identity, digest);
            return;
        }
        ImageAnalysis analysis =
            unreadable ? unreadableImage(size, digest, *unreadable) : analyseImage(disk, size, digest, handlers);
        if (cache_ != nullptr) {
            cache_->store(digest, analysis.record, analysis.listings);
            cache_->remember(identity, digest);
        }
        result.record = std::move(analysis.record);
        if (settings_.listings) result.listings = std::move(analysis.listings);
    }

    const ShelfSettings& settings_;
    ShelfCache* cache_;
};

}  // namespace

namespace {

// The walk, with the images' texts made by `render` or, when given, by `rendering`.
ShelfTally walk(const ShelfSettings& settings, const ShelfRender& render, const RecordRendering* rendering,
                const ShelfTake& take) {
    ShelfTally tally;
    const std::vector<std::string> files = collectionFiles(settings.paths, tally.problems);
    std::unique_ptr<ShelfCache> cache;
    if (settings.cache) cache = std::make_unique<ShelfCache>(*settings.cache);
    const Examiner examiner(settings, cache.get());
    const bool keepRecords = settings.records && rendering == nullptr;

    const std::size_t workers = std::max<std::size_t>(1, std::min(settings.jobs, files.size()));
    std::vector<std::unique_ptr<HandlerList>> handlers;
    for (std::size_t i = 0; i < workers; ++i) handlers.push_back(std::make_unique<HandlerList>());

    // What a worker hands over: the image as examined, and its rendering.
    struct Done {
        Examined examined;
        std::optional<ShelfImage> image;
        std::string rendered;
    };
    // The image's text from a rendering, kept in the cache when made.
    const auto renderedText = [&](const ShelfImage& image, Examined& examined) {
        if (!examined.rendering) {
            examined.rendering = StoredRendering{rendering->render(image.record), image.problems, image.record.image.error};
            if (cache) cache->storeRendering(rendering->name, image.record.image.sha256, *examined.rendering);
        }
        if (!rendering->placesPath) return std::move(examined.rendering->text);
        return placePath(examined.rendering->text, image.path, rendering->format);
    };
    ProgressLine progress(settings.progress, files.size());
    runInOrder<Done>(
        files.size(), workers, workers * kWindowPerWorker,
        [&](std::size_t item, std::size_t worker) {
            Done done{examiner.examine(files[item], *handlers[worker], rendering), std::nullopt, {}};
            Examined& examined = done.examined;
            if (!examined.image || examined.problem) return done;
            done.image = ShelfImage{files[item], std::move(examined.record), std::move(examined.listings)};
            ShelfImage& image = *done.image;
            if (examined.rendering) {
                // Known to the cache by its text: the record was not read.
                image.problems = examined.rendering->problems;
                image.record.image.error = examined.rendering->error;
            } else {
                image.problems = hasProblems(image.record);
            }
            done.rendered = rendering != nullptr ? renderedText(image, examined) : render(image);
            if (rendering != nullptr && rendering->prepare) {
                image.prepared = examined.prepared.has_value() ? std::move(examined.prepared) : rendering->prepare(done.rendered);
            }
            examined.rendering.reset();
            if (!keepRecords) {
                image.record.platters = {};
                image.record.files = {};
                image.listings = {};
            }
            return done;
        },
        [&](std::size_t item, Done& done) {
            progress.advance(item + 1, files[item]);
            if (done.examined.problem) {
                tally.problems.push_back(*done.examined.problem);
                return;
            }
            if (!done.image) return;
            ++tally.images;
            if (done.image->record.image.error) ++tally.unreadable;
            // The subcommand tells of an unreadable image on standard error.
            progress.suspend(done.image->record.image.error.has_value());
            take(*done.image, done.rendered);
        });
    progress.finish();
    return tally;
}

}  // namespace

ShelfTally walkShelf(const ShelfSettings& settings, const ShelfRender& render, const ShelfTake& take) {
    return walk(settings, render, nullptr, take);
}

ShelfTally walkShelfRendered(const ShelfSettings& settings, const RecordRendering& rendering, const ShelfTake& take) {
    return walk(settings, {}, &rendering, take);
}

void readShelfImage(const std::string& path, ZarnDisk& disk, MessageSink& said) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0) throwErrno(path);
    // Its record knows its digest already.
    const ImageFileRead read = readImageFile(file.get(), info, path, disk, said, false);
    if (!read.image) throw ImageUnreadable(path + ": not an image");
    if (read.unreadable) throw ImageUnreadable(*read.unreadable);
}
