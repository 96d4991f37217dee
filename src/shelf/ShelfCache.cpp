/*
 * Keeps what zarnshelf learnt about images in a folder named after the analysis version. An
 * identities file maps a file's identity to its image digest. The constructor loads that file into
 * digests_ and then keeps it open for appending, so it must run before digestOf or remember;
 * mutex_ guards the map. Records, statements, listings and renderings are separate files reached
 * through entryPath. They are read by wholeFile and a decoder, and an absent or undecodable entry
 * gives nothing. All writes go through write(), which swallows failures.
 */
#include "shelf/ShelfCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <span>
#include <stdexcept>
#include <system_error>

#include "shelf/recordCodec.h"
#include "support/fileReading.h"
#include "support/fileWriting.h"
#include "support/format.h"
#include "support/textutil.h"

namespace fs = std::filesystem;

namespace {

// The fields are joined with spaces, so a line of the identities file is parsed at its last space,
// since the digest has none.
std::string identityKey(const FileIdentity& file) {
    return std::to_string(file.device) + " " + std::to_string(file.inode) + " " + std::to_string(file.size) + " " +
           std::to_string(file.modified.tv_sec) + " " + std::to_string(file.modified.tv_nsec);
}

// A SHA-256 digest written as lowercase hex is 64 characters.
bool isDigest(std::string_view text) {
    return text.size() == 64 &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

// The folder name is, for example, "zarnshelf-v1", so raising kAnalysisVersion starts from an
// empty cache.
ShelfCache::ShelfCache(const fs::path& folder) : folder_(folder / sfmt("zarnshelf-v%d", kAnalysisVersion)) {
    std::error_code failed;
    fs::create_directories(folder_, failed);
    if (failed) throw std::system_error(failed, folder.string());
    const fs::path index = folder_ / "identities";
    // Lines are "<identity key> <digest>"; a torn or foreign line is passed over.
    if (std::ifstream lines(index); lines) {
        for (std::string line; std::getline(lines, line);) {
            // rfind is used because the key itself contains spaces.
            const std::size_t cut = line.rfind(' ');
            if (cut == std::string::npos || !isDigest(std::string_view(line).substr(cut + 1))) continue;
            // A later line for the same key overwrites an earlier one, so the last appended digest
            // wins.
            digests_[line.substr(0, cut)] = line.substr(cut + 1);
        }
    }
    // O_APPEND makes each write land at the current end of the file, even when other runs append
    // at the same time.
    identities_ = ::open(index.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (identities_ < 0) throwErrno(index.string());
}

std::optional<std::string> ShelfCache::digestOf(const FileIdentity& file) const {
    const std::lock_guard lock(mutex_);
    const auto found = digests_.find(identityKey(file));
    if (found == digests_.end()) return std::nullopt;
    return found->second;
}

ShelfCache::~ShelfCache() {
    if (identities_ >= 0) ::close(identities_);
}

void ShelfCache::remember(const FileIdentity& file, const std::string& digest) {
    const std::string key = identityKey(file);
    const std::lock_guard lock(mutex_);
    // An unchanged pair is not appended again, so the file only grows for new or changed digests.
    if (const auto known = digests_.find(key); known != digests_.end() && known->second == digest) return;
    digests_[key] = digest;
    // One write of the whole line: lines appended by other runs never mix with it.
    const std::string line = key + " " + digest + "\n";
    // The write's result is not checked, and digests_ holds the new digest for this run either
    // way.
    [[maybe_unused]] const ssize_t written = ::write(identities_, line.data(), line.size());
}

fs::path ShelfCache::entryPath(const char* kind, const std::string& digest) const {
    // For example, digest "ab12…" of kind "records" is stored at records/ab/ab12….
    return folder_ / kind / digest.substr(0, 2) / digest;
}

std::optional<ImageRecord> ShelfCache::record(const std::string& digest) const {
    const std::optional<std::string> bytes = wholeFile(entryPath("records", digest));
    if (!bytes) return std::nullopt;
    std::optional<ImageRecord> record = decodeRecord(*bytes);
    // A record whose own image digest differs from the one asked for is treated as absent.
    if (record && record->image.sha256 != digest) return std::nullopt;
    return record;
}

bool ShelfCache::statements(const std::string& digest, ImageRecord& record) const {
    const std::optional<std::string> bytes = wholeFile(entryPath("statements", digest));
    return bytes && decodeStatements(*bytes, record);
}

std::optional<FileListings> ShelfCache::listings(const std::string& digest) const {
    const std::optional<std::string> bytes = wholeFile(entryPath("listings", digest));
    if (!bytes) return std::nullopt;
    return decodeListings(*bytes);
}

std::string ShelfCache::renderingKind(const std::string& name) {
    // Only lowercase letters, digits and dashes pass, so the kind stays a single folder under
    // renderings/.
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos) {
        throw std::invalid_argument("not a name of renderings: " + name);
    }
    return "renderings/" + name;
}

std::optional<StoredRendering> ShelfCache::rendering(const std::string& name, const std::string& digest) const {
    const std::optional<std::string> bytes = wholeFile(entryPath(renderingKind(name).c_str(), digest));
    if (!bytes) return std::nullopt;
    return decodeRendering(*bytes);
}

void ShelfCache::storeRendering(const std::string& name, const std::string& digest,
                                const StoredRendering& rendering) const {
    write(entryPath(renderingKind(name).c_str(), digest), encodeRendering(rendering));
}

void ShelfCache::write(const fs::path& path, const std::string& bytes) const {
    std::error_code failed;
    // A failure to create the folder is ignored here. The replace below then fails and is caught.
    fs::create_directories(path.parent_path(), failed);
    try {
        // An entry is made again when it is missing or can't be decoded:
        // it needs no sync of its own, only never to be seen half-written.
        replaceFileUnsynced(path.string(), bytes);
    } catch (const std::exception&) {
        // A cache that can't be written only costs the next run a reading.
    }
}

void ShelfCache::store(const std::string& digest, const ImageRecord& record, const FileListings& listings) {
    write(entryPath("listings", digest), encodeListings(listings));
    write(entryPath("statements", digest), encodeStatements(record));
    write(entryPath("records", digest), encodeRecord(record));
}
