/*
 * Compares the selected files of two platters and reports what differs. Two distinct images whose
 * sectors are all equal are settled at once. Otherwise each Side expands the wildcards on its
 * platter, the names found on only one side are listed, and each shared name is compared once: by
 * sector bytes first, and by BASIC listing for program files whose bytes differ. Sorted lists of
 * mismatching and matching names close the report.
 */
#include "analysis/compare.h"

#include <algorithm>
#include <optional>
#include <set>

#include "analysis/unifiedDiff.h"
#include "disk/CatalogFile.h"
#include "disk/ZarnDisk.h"
#include "support/textutil.h"
#include "handlers/zarnHandler_basic.h"

namespace {

// The label of an image in messages: its file name between double quotes.
std::string imageLabel(const ZarnDisk& image) { return "\"" + image.getFilename() + "\""; }

// All seven properties must agree; content is tested separately by sameSectors.
bool sameMetadata(const ZarnDisk& a, const ZarnDisk& b) {
    return a.getWriteFormat() == b.getWriteFormat() && a.getReadFormat() == b.getReadFormat() &&
           a.getWriteProtect() == b.getWriteProtect() && a.numPlatters() == b.numPlatters() &&
           a.numSectors() == b.numSectors() && a.mediaType() == b.mediaType() && a.label() == b.label();
}

bool sameSectors(const ZarnDisk& a, const ZarnDisk& b) {
    // Different platter or sector counts mean different sectors without reading any.
    if (a.numPlatters() != b.numPlatters() || a.numSectors() != b.numSectors()) return false;
    for (int p = 0; p < a.numPlatters(); ++p) {
        for (int n = 0; n < a.numSectors(); ++n) {
            const SectorView x = a.getRawSector(p, n);
            const SectorView y = b.getRawSector(p, n);
            if (!std::equal(x.begin(), x.end(), y.begin())) return false;
        }
    }
    return true;
}

// The four-iterator std::equal makes runs of different lengths unequal; sectors are then compared
// byte by byte.
bool sameBytes(const SectorList& a, const SectorList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](SectorView x, SectorView y) { return std::equal(x.begin(), x.end(), y.begin()); });
}

// One side of the comparison: a platter and the names selected on it.
struct Side {
    const ZarnDisk& image;
    int platter;
    bool oneImage;  // both sides belong to the same image
    std::vector<ZarnFilename> names;
    std::vector<std::string> texts;  // the names' texts, in the same order
    std::set<std::string> textSet;

    // Where the side is, for messages: "platter 2", or "platter 1 of "b.zarn"".
    std::string where(const char* platterWord = "platter") const {
        // Platters are shown counting from 1: platter index 0 reads "platter 1".
        const std::string place = sfmt("%s %d", platterWord, platter + 1);
        return oneImage ? place : place + " of " + imageLabel(image);
    }
    const Catalog& catalog() const { return image.catalog.at(platter); }

    void select(const std::vector<std::string>& wildcards, MessageSink& report) {
        try {
            names = catalog().expandWildcards(wildcards, report);
        } catch (const DamagedCatalog& damage) {
            // With two images, the message says which one.
            if (oneImage) throw;
            // With two images the rethrown damage names the platter and image, e.g. "Platter 2 of
            // "b.zarn""; within one image the message stands as thrown.
            throw damage.on(where("Platter"));
        }
        for (const ZarnFilename& name : names) texts.push_back(name.asStr());
        // textSet holds each text once, even when several names differ only in trailing white
        // space.
        textSet.insert(texts.begin(), texts.end());
    }

    // The names selected here whose text is `text`: more than one when names
    // differ only in trailing white space.
    std::vector<ZarnFilename> namesWithText(const std::string& text) const {
        std::vector<ZarnFilename> found;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (texts[i] == text) found.push_back(names[i]);
        }
        return found;
    }
};

// The names of `side` that `other` lacks, sorted by character code, under
// the heading naming both.
void printOneSided(const Side& side, const Side& other, MessageSink& report) {
    std::vector<std::string> only;
    // A std::set iterates in character-code order, which gives the sorted list.
    for (const std::string& text : side.textSet) {
        if (!other.textSet.contains(text)) only.push_back(text);
    }
    if (only.empty()) return;
    if (side.oneImage) {
        report.say(sfmt("Files on platter %d and not platter %d:", side.platter + 1, other.platter + 1));
    } else {
        report.say(sfmt("Files in %s and not in %s:", imageLabel(side.image),
                        imageLabel(other.image)));
    }
    report.say(nameList(only));
}

// The one file of `side` named `text`, or none with a message.
std::optional<CatalogFile> fileNamed(const Side& side, const std::string& text, MessageSink& report) {
    const std::vector<ZarnFilename> names = side.namesWithText(text);
    // The text comes from this side's selection, so at least one name has it; any count other than
    // 1 means several.
    if (names.size() != 1) {
        report.say(sfmt("More than one file on %s is named '%s'; counted as mismatching", side.where(),
                        text));
        return std::nullopt;
    }
    std::optional<CatalogFile> file = side.catalog().getFile(names.front());
    // A listed name can still fail lookup; the file then counts as mismatching.
    if (!file) {
        report.say(sfmt("File '%s' is listed on %s but can't be found by its name; counted as mismatching",
                        text, side.where()));
    }
    return file;
}

void showListingMismatch(const std::string& text, const std::vector<std::string>& left,
                         const std::vector<std::string>& right, CompareDetail detail, MessageSink& report) {
    if (detail == CompareDetail::none) return;
    // Different line counts are shown at every detail level except none, before the first mismatch
    // or the diff.
    if (left.size() != right.size()) {
        report.say(sfmt("%s mismatch: left has %zu lines, right has %zu lines", text, left.size(),
                        right.size()));
    }
    if (detail == CompareDetail::firstMismatch) {
        // Only lines that both listings have; a listing that is a prefix of
        // the other has shown its line counts above.
        const auto leftEnd = left.begin() + static_cast<long>(std::min(left.size(), right.size()));
        const auto [l, r] = std::mismatch(left.begin(), leftEnd, right.begin());
        if (l != leftEnd) {
            report.say(sfmt("%s has first mismatch at line %ld", text, static_cast<long>(l - left.begin()) + 1));
            report.say(" left> " + *l);
            report.say("right> " + *r);
        }
    } else {
        for (const std::string& line : unifiedDiff(left, right, "thiszarn", "thatzarn")) report.say(line);
    }
}

// The program record kinds whose listings are worth comparing: a header
// record, with or without the flag bit.
bool listableProgramStart(Byte control) { return (control >> 4) == 0x4 || (control >> 4) == 0x5; }

bool filesMatch(const std::string& text, const CatalogFile& left, const CatalogFile& right, CompareDetail detail,
                MessageSink& report) {
    const std::optional<SectorList> a = left.getSectors(report);
    const std::optional<SectorList> b = right.getSectors(report);
    // A side whose sectors can't be read matches only a side that can't be read either.
    if (!a || !b) return !a && !b;
    if (sameBytes(*a, *b)) return true;
    // Program files with the same text may differ in their sectors (free
    // space, record packing); their listings decide.
    if (left.getType() != "P " || right.getType() != "P " || a->empty() || b->empty()) return false;
    const Byte controlA = a->front()[0];
    const Byte controlB = b->front()[0];
    // Both header records must be of the same kind, and a listable one, before listings are made.
    if ((controlA >> 4) != (controlB >> 4) || !listableProgramStart(controlA)) return false;
    // Both sides are listed with the same options: not pretty-printed and from sector 0.
    const std::vector<std::string> listingA = listProgramFromBlocks(*a, false, 0);
    const std::vector<std::string> listingB = listProgramFromBlocks(*b, false, 0);
    if (listingA == listingB) return true;
    showListingMismatch(text, listingA, listingB, detail, report);
    return false;
}

// Taking the names by value lets the function sort its own copy; an empty list prints no heading.
void printSortedList(const char* heading, std::vector<std::string> names, MessageSink& report) {
    if (names.empty()) return;
    std::sort(names.begin(), names.end());
    report.say(heading);
    report.say(nameList(names));
}

}  // namespace

std::vector<std::string> listProgramFromBlocks(const SectorList& blocks, bool prettyprint, long firstSector) {
    Options opts;
    opts.sector = firstSector;
    opts.prettyprint = prettyprint;
    return ZarnHandler_basic().listBlocks(blocks, opts);
}

CompareResult compareFiles(const ZarnDisk& first, int firstPlatter, const ZarnDisk& second, int secondPlatter,
                           CompareDetail detail, const std::vector<std::string>& wildcards, MessageSink& report) {
    // No wildcard words means all files, through the pattern "*".
    const std::vector<std::string> patterns = wildcards.empty() ? std::vector<std::string>{"*"} : wildcards;
    // The sides belong to one image when the two labels, built from the file names, are equal;
    // only distinct images try the whole-sector test.
    const bool oneImage = imageLabel(first) == imageLabel(second);
    if (!oneImage && sameSectors(first, second)) {
        const bool sameMeta = sameMetadata(first, second);
        report.say(sameMeta ? "The two disks appear to be identical"
                            : "The two disks have different metadata, but identical sectors");
        // Equal sectors with different metadata still count as different.
        return sameMeta ? CompareResult::same : CompareResult::different;
    }

    Side left{first, firstPlatter, oneImage, {}, {}, {}};
    Side right{second, secondPlatter, oneImage, {}, {}, {}};
    for (const Side* side : {&left, &right}) {
        // The left side is tested first, so when neither side has a catalog only the left one is
        // reported.
        if (!side->catalog().hasCatalog()) {
            report.say(side->where("Platter") + " doesn't appear to have a catalog");
            return CompareResult::couldNot;
        }
    }
    left.select(patterns, report);
    right.select(patterns, report);
    // Only the left texts are searched: one shared text is enough to go on to the per-name
    // comparison.
    if (std::none_of(left.texts.begin(), left.texts.end(),
                     [&](const std::string& text) { return right.textSet.contains(text); })) {
        report.say("These disks have no files in common");
        // Two empty selections hold no difference.
        return left.texts.empty() && right.texts.empty() ? CompareResult::same : CompareResult::different;
    }
    printOneSided(left, right, report);
    printOneSided(right, left, report);

    std::vector<std::string> matching;
    std::vector<std::string> mismatching;
    std::set<std::string> compared;
    for (const std::string& text : left.texts) {
        // The compared set skips a text seen before in the left list, so names that share a text
        // are compared once.
        if (!right.textSet.contains(text) || !compared.insert(text).second) continue;
        const std::optional<CatalogFile> a = fileNamed(left, text, report);
        // The right side is looked up only after the left succeeds, so a failed left lookup gives
        // one message, not two.
        const std::optional<CatalogFile> b = a ? fileNamed(right, text, report) : std::nullopt;
        const bool match = a && b && filesMatch(text, *a, *b, detail, report);
        (match ? matching : mismatching).push_back(text);
    }

    // The blank line separates the mismatch details above from the lists.
    if (!mismatching.empty() && detail != CompareDetail::none) report.say("");
    // A name on one side only makes the result different even when every shared file matches.
    const bool different = left.textSet != right.textSet || !mismatching.empty();
    printSortedList("Mismatching files:", std::move(mismatching), report);
    printSortedList("Matching files:", std::move(matching), report);
    return different ? CompareResult::different : CompareResult::same;
}
