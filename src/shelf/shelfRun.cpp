#include "shelf/shelfRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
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

// Images in flight per worker: enough that a slow image does not hold the
// others up, few enough that memory stays small.
constexpr std::size_t kWindowPerWorker = 4;

// What a worker made of one file of the collection.
struct Examined {
    bool image = false;
    std::optional<std::string> problem;  // the file could not be read at all
    ImageRecord record;
    FileListings listings;
};

class Examiner {
public:
    Examiner(const ShelfSettings& settings, ShelfCache* cache) : settings_(settings), cache_(cache) {}

    Examined examine(const std::string& path, HandlerList& handlers) const {
        Examined result;
        try {
            if (cache_ != nullptr && fromCache(path, result)) return result;
            read(path, handlers, result);
        } catch (const std::system_error& failure) {
            result.problem = failure.what();
        }
        return result;
    }

private:
    // True when the cache knows the file by its identity.
    bool fromCache(const std::string& path, Examined& result) const {
        const std::optional<FileIdentity> identity = FileIdentity::ofPath(path);
        if (!identity) return false;
        const std::optional<std::string> digest = cache_->digestOf(*identity);
        return digest && cached(*digest, result);
    }

    bool cached(const std::string& digest, Examined& result) const {
        std::optional<ImageRecord> record = cache_->record(digest);
        if (!record) return false;
        if (settings_.listings) {
            std::optional<FileListings> listings = cache_->listings(digest);
            if (!listings || listings->size() != record->files.size()) return false;
            result.listings = std::move(*listings);
        }
        result.image = true;
        result.record = std::move(*record);
        return true;
    }

    void read(const std::string& path, HandlerList& handlers, Examined& result) const {
        const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0) throwErrno(path);
        struct stat info {};
        if (fstat(file.get(), &info) != 0) throwErrno(path);
        if (!S_ISREG(info.st_mode)) return;
        std::array<Byte, kKindBytes> first{};
        const FileKind kind = kindOfFile(std::span(first).first(readFully(file.get(), first, path)));
        if (kind == FileKind::other) return;

        std::vector<Byte> bytes(static_cast<std::size_t>(info.st_size));
        std::memcpy(bytes.data(), first.data(), std::min(bytes.size(), first.size()));
        if (bytes.size() > first.size()) {
            bytes.resize(first.size() + readFully(file.get(), std::span(bytes).subspan(first.size()), path));
        }
        std::optional<std::string> unreadable;
        if (kind == FileKind::archive) {
            CollectedMessages said;
            try {
                bytes = ZarnDisk::readFirstArchiveMember(path, said);
                // An archive of something else is no image.
                if (kindOfFile(std::span(bytes).first(std::min(bytes.size(), kKindBytes))) != FileKind::image) return;
            } catch (const ImageUnreadable& failure) {
                unreadable = failure.what();
            }
        }
        result.image = true;
        const std::string digest = sha256Hex(bytes);
        const FileIdentity identity = FileIdentity::of(info);
        if (cache_ != nullptr && cached(digest, result)) {
            cache_->remember(identity, digest);
            return;
        }
        ImageAnalysis analysis =
            unreadable ? unreadableImage(bytes, digest, *unreadable) : analyseImage(bytes, digest, handlers);
        bytes = {};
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

ShelfTally walkShelf(const ShelfSettings& settings, const std::function<void(ShelfImage&)>& take) {
    ShelfTally tally;
    const std::vector<std::string> files = collectionFiles(settings.paths, tally.problems);
    std::unique_ptr<ShelfCache> cache;
    if (settings.cache) cache = std::make_unique<ShelfCache>(*settings.cache);
    const Examiner examiner(settings, cache.get());

    const std::size_t workers = std::max<std::size_t>(1, std::min(settings.jobs, files.size()));
    std::vector<std::unique_ptr<HandlerList>> handlers;
    for (std::size_t i = 0; i < workers; ++i) handlers.push_back(std::make_unique<HandlerList>());

    ProgressLine progress(settings.progress, files.size());
    runInOrder<Examined>(
        files.size(), workers, workers * kWindowPerWorker,
        [&](std::size_t item, std::size_t worker) { return examiner.examine(files[item], *handlers[worker]); },
        [&](std::size_t item, Examined& examined) {
            progress.advance(item + 1, files[item]);
            if (examined.problem) {
                tally.problems.push_back(*examined.problem);
                return;
            }
            if (!examined.image) return;
            ++tally.images;
            if (examined.record.image.error) ++tally.unreadable;
            ShelfImage image{files[item], std::move(examined.record), std::move(examined.listings)};
            progress.suspend();
            take(image);
        });
    progress.finish();
    return tally;
}
