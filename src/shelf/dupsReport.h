// What `zarnshelf dups` takes from each image's record, and how it writes
// what it found: as text, a block per group, or as JSON Lines.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/duplicateGroups.h"
#include "analysis/programFamilies.h"
#include "shelf/ImageRecord.h"
#include "shelf/recordCodec.h"

// What makes two files the same for an exact group.
enum class DupsKey {
    sectors,     // the used content sectors, a program's header name blanked
    text,        // the listing without its header line
    normalized,  // a program's normalized listing; other files' listing
};

// What a run keeps of each image: only what it compares, as a collection of
// thousands of images holds hundreds of thousands of files.
enum class DupsKeep {
    files,           // the files' digests and the images' contents
    programs,        // the programs' statements only
    placedPrograms,  // the programs' statements, and where each file's record lies
};

// An image's programs with their statements numbered for a search for versions.
struct NumberedPrograms {
    std::vector<ProgramEntry> programs;
    NumberedStatements statements;
};

// The files, programs and images of a collection as the walk hands them over.
class DupsCollection {
public:
    explicit DupsCollection(DupsKeep keep = DupsKeep::files) : keep_(keep) {}

    // Takes the valid files of an image (a scratched file is no copy the
    // user has), with DupsKeep::files.
    void add(const std::string& path, const ImageRecord& record);
    // Numbers an image's programs' statements for the search, with
    // DupsKeep::programs or placedPrograms: on any thread, while images are
    // added on another.
    NumberedPrograms numberPrograms(ImagePrograms image);
    // Takes an image's programs alone, as numbered.
    void addPrograms(const std::string& path, NumberedPrograms image);

    std::vector<KeyedFile> keyedFiles(DupsKey key) const;
    // The programs taken, for the search for versions.
    const VersionSearch& versions() const { return versions_; }
    const std::vector<ImageContents>& images() const { return images_; }
    // Where a program's record lies: its position among the image's files
    // (kept with DupsKeep::placedPrograms).
    std::optional<std::size_t> fileIndex(const FilePlace& place) const;

private:
    struct Digests {
        FilePlace place;
        std::optional<std::string> sha256, textSha256, normalizedSha256;
    };
    DupsKeep keep_;
    std::vector<Digests> files_;
    VersionSearch versions_;
    std::vector<ImageContents> images_;
    std::map<FilePlace, std::size_t> fileIndexes_;
};

// The valid programs of a record that have statements.
ImagePrograms programEntries(const ImageRecord& record);

// "PATH/PLATTER:NAME", the platter from 1.
std::string placeText(const FilePlace& place);

// The listing lines that a unified diff compares: a program's listing
// without the header line that names it, as the record counts its lines.
std::vector<std::string> listingText(const std::vector<std::string>& listing, const FileFacts& file);

// Each family member's unified diff against the largest member, by place;
// none for a member whose listing is unknown.
using MemberDiffs = std::map<FilePlace, std::vector<std::string>>;

// Blocks of text, each ended by a line feed, with a blank line between
// blocks: the caller puts it before every block but the first.
void appendGroupText(std::string& out, const FileGroup& group, DupsKey key);
void appendFamilyText(std::string& out, const ProgramFamily& family, const MemberDiffs* diffs);
void appendCopiesText(std::string& out, const std::vector<std::string>& paths);
void appendContainedText(std::string& out, const ImageContainment& contained);

// One JSON object a line.
void appendGroupJson(std::string& out, const FileGroup& group, DupsKey key);
void appendFamilyJson(std::string& out, const ProgramFamily& family, const MemberDiffs* diffs);
void appendCopiesJson(std::string& out, const std::vector<std::string>& paths);
void appendContainedJson(std::string& out, const ImageContainment& contained);

// A share from 0 to 1 as people read it: the whole percent below it, so that
// only an identical program shows 100%.
std::string percentText(double share);
// A share for JSON: rounded to three decimals, without trailing zeros.
std::string shareJson(double share);
