// What zarnshelf learnt of images, kept in a folder between runs. Records are
// filed by the digest of the image's bytes and the analysis version, so a
// copy of an image under another path shares its record; an index from a
// file's identity (device, inode, size, modification time) to its digest lets
// an unchanged file be known without reading it.
//
// Layout under the folder: "zarnshelf-v<version>/identities" (one line per
// file identity, appended), and "records/<xx>/<digest>",
// "statements/<xx>/<digest>", "listings/<xx>/<digest>" and
// "renderings/<name>/<xx>/<digest>" beside it (one file each, written whole
// under a temporary name and renamed). Several runs may share the folder: each entry
// is either whole or absent, and an identity line is one write. An entry
// that can't be read back (damaged, of another version) is ignored and
// written again.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "shelf/ImageRecord.h"
#include "shelf/recordCodec.h"
#include "support/FileIdentity.h"

class ShelfCache {
public:
    // Opens the cache in `folder`, creating it when missing; throws
    // std::system_error when it can't be made or read.
    explicit ShelfCache(const std::filesystem::path& folder);
    ~ShelfCache();
    ShelfCache(const ShelfCache&) = delete;
    ShelfCache& operator=(const ShelfCache&) = delete;

    // The digest last recorded for the file, if its identity is known.
    std::optional<std::string> digestOf(const FileIdentity& file) const;
    // Records the file's digest (once its record is stored).
    void remember(const FileIdentity& file, const std::string& digest);

    // The record without its statement fingerprints, which statements() adds.
    std::optional<ImageRecord> record(const std::string& digest) const;
    // Fills in the record's statement fingerprints; false when they can't be read.
    bool statements(const std::string& digest, ImageRecord& record) const;
    std::optional<FileListings> listings(const std::string& digest) const;
    // Stores all three, the record last, so that a record present means its
    // listings and fingerprints were written too. Failures to write are not
    // the run's failure: the entry is simply missing next time.
    void store(const std::string& digest, const ImageRecord& record, const FileListings& listings);

    // A subcommand's text of the image, kept under the name of its kind
    // (a word of letters, digits and dashes) by storeRendering.
    std::optional<StoredRendering> rendering(const std::string& name, const std::string& digest) const;
    void storeRendering(const std::string& name, const std::string& digest, const StoredRendering& rendering) const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    static std::string renderingKind(const std::string& name);
    std::filesystem::path entryPath(const char* kind, const std::string& digest) const;
    void write(const std::filesystem::path& path, const std::string& bytes) const;

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> digests_;  // by identity key
    int identities_ = -1;  // the identities file, open for appending
};
