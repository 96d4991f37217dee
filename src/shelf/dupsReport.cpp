/*
 * Turns image records into what the dups search compares, and writes what it finds. programEntries
 * picks each valid file that has statements and lays their statements end to end; numberPrograms
 * hands that list, with each program's count, to the version search, and addPrograms then
 * registers each program's place against that numbering, so for any image numberPrograms comes
 * before addPrograms. add keeps each valid file's three digests and each image's list of file
 * digests, which keyedFiles turns into prefixed keys for exact groups. The remaining functions
 * write groups, families, copies and containment either as blocks of text or as JSON Lines.
 */
#include "shelf/dupsReport.h"

#include <cmath>

#include "shelf/recordFields.h"
#include "support/textutil.h"

namespace {

// The word under which a key appears in output: the JSON "by" field, and the text heading for
// sectors and text. The empty string is reached only for a value outside the enum.
const char* keyWord(DupsKey key) {
    switch (key) {
        case DupsKey::sectors: return "sectors";
        case DupsKey::text: return "text";
        case DupsKey::normalized: return "normalized";
    }
    return "";
}

void appendPlaceJson(std::string& out, const FilePlace& place) {
    out += "\"path\":";
    appendJsonString(out, place.path);
    // Platters are kept from 0 and shown from 1, so platter 0 is written as "platter":1.
    out += sfmt(",\"platter\":%d,\"name\":", place.platter + 1);
    appendJsonString(out, place.name);
}

void appendLinesJson(std::string& out, const std::vector<std::string>& lines) {
    out += '[';
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += ',';
        appendJsonString(out, lines[i]);
    }
    out += ']';
}

}  // namespace

// Each entry keeps i, the file's position in record.files. The fingerprints are concatenated in
// program order and the statement counts split them back: programs of 3 and 5 statements give 8
// fingerprints, and the first 3 belong to the first program.
ImagePrograms programEntries(const ImageRecord& record) {
    ImagePrograms image;
    for (std::size_t i = 0; i < record.files.size(); ++i) {
        const FileFacts& file = record.files[i];
        if (file.state == "valid" && !file.statements.empty()) {
            image.programs.push_back({i, file.platter, file.name, file.statements.size()});
            image.fingerprints.insert(image.fingerprints.end(), file.statements.begin(), file.statements.end());
        }
    }
    return image;
}

// The counts follow image.programs in the same order, and the numbering comes back with the
// programs, so addPrograms can pair program i with slice i of the numbered statements.
NumberedPrograms DupsCollection::numberPrograms(ImagePrograms image) {
    std::vector<std::size_t> counts;
    for (const ProgramEntry& program : image.programs) counts.push_back(program.statements);
    return {std::move(image.programs), versions_.number(image.fingerprints, counts)};
}

void DupsCollection::addPrograms(const std::string& path, NumberedPrograms image) {
    for (std::size_t i = 0; i < image.programs.size(); ++i) {
        ProgramEntry& program = image.programs[i];
        FilePlace place{path, program.platter, std::move(program.name)};
        // Only placedPrograms records file positions. emplace keeps the first position if a place
        // repeats.
        if (keep_ == DupsKeep::placedPrograms) fileIndexes_.emplace(place, program.file);
        // i is this program's slice in image.statements.
        versions_.add(std::move(place), image.statements, i);
    }
}

void DupsCollection::add(const std::string& path, const ImageRecord& record) {
    // filesKnown starts true only for an image read without error. A valid file with no sector
    // digest turns it false, so the image's file list is marked incomplete.
    ImageContents image{path, record.image.sha256, {}, !record.image.error};
    for (const FileFacts& file : record.files) {
        // Scratched files go neither into files_ nor into the image's contents.
        if (file.state != "valid") continue;
        if (file.sha256) {
            image.files.push_back(*file.sha256);
        } else {
            image.filesKnown = false;
        }
        files_.push_back({{path, file.platter, file.name}, file.sha256, file.textSha256, file.normalizedSha256});
    }
    images_.push_back(std::move(image));
}

std::vector<KeyedFile> DupsCollection::keyedFiles(DupsKey key) const {
    std::vector<KeyedFile> keyed;
    for (const Digests& file : files_) {
        // The two kinds of key never meet: a program's normalized text is
        // not another file's listing.
        const std::optional<std::string>& digest = key == DupsKey::sectors ? file.sha256
                                                   : key == DupsKey::normalized && file.normalizedSha256
                                                       ? file.normalizedSha256
                                                       : file.textSha256;
        // A file with no digest of the chosen kind, such as one with no content or no listing,
        // joins no group.
        if (!digest) continue;
        // The "n" or "t" prefix keeps normalized and listing digests in separate key spaces, so
        // equal hex from the two kinds never makes a group.
        const char* kind = key == DupsKey::normalized && file.normalizedSha256 ? "n" : "t";
        keyed.push_back({file.place, kind + *digest});
    }
    return keyed;
}

// This is always empty unless the collection was made with DupsKeep::placedPrograms.
std::optional<std::size_t> DupsCollection::fileIndex(const FilePlace& place) const {
    const auto found = fileIndexes_.find(place);
    if (found == fileIndexes_.end()) return std::nullopt;
    return found->second;
}

// For example, platter index 1 and name HELLO in a.img give "a.img/2:HELLO".
void appendPlaceText(std::string& out, const FilePlace& place) {
    out += place.path;
    out += '/';
    out += std::to_string(place.platter + 1);
    out += ':';
    out += place.name;
}

std::string placeText(const FilePlace& place) {
    std::string text;
    appendPlaceText(text, place);
    return text;
}

std::vector<std::string> listingText(const std::vector<std::string>& listing, const FileFacts& file) {
    // The last `lines` lines of the listing are kept, since the record counts lines after the
    // header. A negative count becomes 0, and no count keeps the whole listing. An 11-line listing
    // with lines=10 skips 1, and nothing is skipped when the count exceeds the listing.
    const std::size_t lines = file.lines ? static_cast<std::size_t>(std::max(0, *file.lines)) : listing.size();
    const std::size_t skipped = listing.size() > lines ? listing.size() - lines : 0;
    return {listing.begin() + static_cast<std::ptrdiff_t>(skipped), listing.end()};
}

// The 1e-9 stops a product such as 28.9999999 from flooring to 28. A share of 0.999 still shows
// 99%.
std::string percentText(double share) { return std::to_string(static_cast<int>(std::floor(share * 100 + 1e-9))) + "%"; }

// The share is rounded first and then formatted. 0.5 becomes "0.500" and then "0.5"; 1.0 becomes
// "1"; 0.0 becomes "0." and then "0". %.3f always contains a '.', so the loop stops there.
std::string shareJson(double share) {
    std::string text = sfmt("%.3f", std::round(share * 1000) / 1000);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// The text heading says "normalized text", while the JSON "by" field says "normalized".
void appendGroupText(std::string& out, const FileGroup& group, DupsKey key) {
    out += sfmt("same %s: %zu files%s\n", key == DupsKey::normalized ? "normalized text" : keyWord(key),
                group.members.size(), group.differentNames ? ", different names" : "");
    for (const FilePlace& place : group.members) out += "  " + placeText(place) + "\n";
}

void appendFamilyText(std::string& out, const ProgramFamily& family, const MemberDiffs* diffs) {
    out += sfmt("versions: %zu programs, similarity to the largest\n", family.members.size());
    for (const FamilyMember& member : family.members) {
        // Appended piece by piece: a family's lines make most of the output.
        const std::string percent = percentText(member.similarity);
        // The percent is right-aligned in four columns after a two-space indent: "7%" gets 4
        // spaces and "100%" gets 2.
        out.append(2 + 4 - std::min<std::size_t>(4, percent.size()), ' ');
        out += percent;
        out += "  ";
        appendPlaceText(out, member.place);
        out += " (";
        out += std::to_string(member.statements);
        out += " statements)\n";
        // Diff lines appear only when diffs are given and the member has an entry, indented six
        // spaces under the member's line.
        if (diffs == nullptr) continue;
        const auto diff = diffs->find(member.place);
        if (diff == diffs->end()) continue;
        for (const std::string& line : diff->second) out += "      " + line + "\n";
    }
}

void appendCopiesText(std::string& out, const std::vector<std::string>& paths) {
    out += sfmt("copies: %zu images\n", paths.size());
    for (const std::string& path : paths) out += "  " + path + "\n";
}

void appendContainedText(std::string& out, const ImageContainment& contained) {
    out += sfmt("contained: %s, all its files in\n", contained.path);
    for (const std::string& path : contained.in) out += "  " + path + "\n";
}

void appendGroupJson(std::string& out, const FileGroup& group, DupsKey key) {
    out += sfmt("{\"kind\":\"group\",\"by\":\"%s\",\"different_names\":%s,\"members\":[", keyWord(key),
                group.differentNames ? "true" : "false");
    for (std::size_t i = 0; i < group.members.size(); ++i) {
        out += i > 0 ? ",{" : "{";
        appendPlaceJson(out, group.members[i]);
        // Exact group members are always written with similarity 1.
        out += ",\"similarity\":1}";
    }
    out += "]}\n";
}

void appendFamilyJson(std::string& out, const ProgramFamily& family, const MemberDiffs* diffs) {
    out += "{\"kind\":\"group\",\"by\":\"near\",\"members\":[";
    for (std::size_t i = 0; i < family.members.size(); ++i) {
        const FamilyMember& member = family.members[i];
        out += i > 0 ? ",{" : "{";
        appendPlaceJson(out, member.place);
        out += ",\"similarity\":" + shareJson(member.similarity);
        out += sfmt(",\"statements\":%zu", member.statements);
        // When diffs are given, every member gets a "diff" key, null if it has no diff. Without
        // diffs the key is left out.
        if (diffs != nullptr) {
            const auto diff = diffs->find(member.place);
            out += ",\"diff\":";
            if (diff == diffs->end()) {
                out += "null";
            } else {
                appendLinesJson(out, diff->second);
            }
        }
        out += '}';
    }
    out += "]}\n";
}

void appendCopiesJson(std::string& out, const std::vector<std::string>& paths) {
    out += "{\"kind\":\"group\",\"by\":\"image\",\"members\":[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        out += i > 0 ? ",{\"path\":" : "{\"path\":";
        appendJsonString(out, paths[i]);
        out += '}';
    }
    out += "]}\n";
}

void appendContainedJson(std::string& out, const ImageContainment& contained) {
    out += "{\"kind\":\"contained\",\"path\":";
    appendJsonString(out, contained.path);
    out += ",\"in\":";
    appendLinesJson(out, contained.in);
    out += "}\n";
}
