/*
 * Builds the data for a collection's pages from shelf records and links each file to its copies
 * and versions across images. CollectionCopies needs add() for every image, then findVersions(),
 * and only then of(). add() indexes valid files by text digest, normalized digest and program
 * statements. findVersions() groups the programs into families and counts each file's relatives.
 * of() picks the relatives shown for one file. siteImageOf rereads the image and turns its record
 * into image, platter and file page data, with listings, dumps and downloads. siteKey and
 * contents() give digests that change whenever the pages' content would.
 */
#include "shelf/collectionSite.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "analysis/catalogListing.h"
#include "analysis/check.h"
#include "disk/metadataReport.h"
#include "disk/sectorDump.h"
#include "disk/zarnlib.h"
#include "compose/hostFiles.h"
#include "handlers/fileListing.h"
#include "handlers/handlerList.h"
#include "shelf/dupsReport.h"
#include "shelf/shelfRun.h"
#include "site/pageNames.h"
#include "support/Sha256.h"
#include "support/format.h"
#include "support/textutil.h"

namespace {

// Any other text, "unknown" included, maps to SiteFormat::unknown.
SiteFormat siteFormat(const std::string& format) {
    if (format == "program") return SiteFormat::program;
    if (format == "data") return SiteFormat::data;
    if (format == "edit") return SiteFormat::edit;
    return SiteFormat::unknown;
}

// The file as zarnfs get writes it, as text and raw.
void addDownloads(const ZarnDisk& disk, int platter, const CatalogFile& file, SiteFile& site) {
    // A file without a catalog entry, or one the record marks scratched, gets only the message and
    // no downloads.
    if (!file.entry() || site.scratched) {
        site.downloadMessages.push_back("A scratched file is not exported.");
        return;
    }
    const std::string hostName = hostNameFor(file.getFilename());
    // The text and raw exports are tried separately, so a refused text export still leaves the raw
    // one.
    try {
        Export text = exportFile(disk, platter, *file.entry(), false);
        site.text = SiteDownload{hostName + std::string(extensionOf(text.kind)), std::move(text.bytes)};
    } catch (const HostFileError& refused) {
        site.downloadMessages.push_back(refused.what());
    }
    try {
        Export raw = exportFile(disk, platter, *file.entry(), true);
        site.raw = SiteDownload{hostName + std::string(extensionOf(FileKind::raw)), std::move(raw.bytes)};
    } catch (const HostFileError& refused) {
        site.downloadMessages.push_back(refused.what());
    }
}

// For example, "ABC     " becomes "ABC". An all-blank name becomes empty, because npos + 1 wraps
// to 0.
std::string trimmedName(const std::array<Byte, 8>& bytes) {
    std::string name(bytes.begin(), bytes.end());
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

// The catalog line's note on the file, from the check that its record keeps
// where that tells it: a file that passed has no note but "edit" for EDIT
// text (a check that finds no handler fails the file), and one that failed
// has the same note whatever the reason. A file the record knows no format
// of (its check may not have run) is checked again.
std::string annotation(FileVerdicts& verdicts, const CatalogFile& file, const FileFacts* facts) {
    if (facts == nullptr || (facts->format == "unknown" && !facts->problems)) {
        return fileAnnotation(verdicts.of(file.getFilename()));
    }
    return fileAnnotation({facts->problems, facts->format == "edit" ? "edit" : ""});
}

SiteFile siteFile(const ZarnDisk& disk, int platter, const ListedFile& listed, FileVerdicts& verdicts,
                  HandlerList& handlers, const FileFacts* facts, const SiteRelatives& relatives) {
    const CatalogFile& file = listed.file;
    SiteFile site;
    site.nameBytes = file.getFilename().latin1();
    site.name = file.getFilename().asStr();
    // The name is padded to 8 columns so catalog lines line up.
    site.catalogLine = catalogFileLine(listed, annotation(verdicts, file, facts), padRight(site.name, 8));
    if (facts != nullptr) {
        site.format = siteFormat(facts->format);
        site.scratched = facts->state == "scratched";
        site.bad = facts->problems;
        site.checkMessages = facts->messages;
    }
    CollectedMessages said;
    site.listing = listCatalogedFile(file, false, handlers, said);
    site.listingMessages = said.lines();
    if (site.format == SiteFormat::program && site.listing) {
        // LISTD lays each listed line out on its own: the listing laid out is
        // what listing the program with LISTD gives.
        site.prettyListing = prettyListing(*site.listing);
    }
    // A file whose dump is refused shows the refusal as a single line instead.
    const DumpRun dump = fileDumpRun(disk, file);
    if (dump.refusal) {
        site.dump = *dump.refusal + "\n";
    } else {
        appendDumpText(site.dump, disk, platter, dump.first, dump.last);
    }
    addDownloads(disk, platter, file, site);
    site.relatives = relatives.shown;
    site.relativesCount = relatives.count;
    return site;
}

SitePlatter sitePlatter(const ZarnDisk& disk, const PlatterFacts& facts, const ShelfImage& image,
                        const std::vector<SiteRelatives>& relatives) {
    const std::vector<FileFacts>& files = image.record.files;
    SitePlatter site;
    // Pages number platters from 1, while the facts count from 0.
    site.number = facts.platter + 1;
    site.hasCatalog = facts.catalog;
    site.indexStyle = facts.index;
    site.problems = facts.problems;
    site.checkMessages = facts.messages;
    // at() cannot go out of range here, because siteImageOf only passes platters below
    // numPlatters.
    const Catalog& catalog = disk.catalog.at(facts.platter);
    if (!catalog.hasCatalog()) {
        site.catalogHeader = {"This disk doesn't appear to have a catalog"};
        return site;
    }
    // Catalog entries are matched to their facts by the 8 raw name bytes. If two facts on the
    // platter share a name, the later one is used.
    std::map<std::string, const FileFacts*> factsOf;
    for (const FileFacts& file : files) {
        if (file.platter == facts.platter) factsOf[std::string(file.nameBytes.begin(), file.nameBytes.end())] = &file;
    }
    HandlerList handlers;
    try {
        NoMessages ignored;
        // The pattern "*" selects every file of the catalog.
        std::vector<ListedFile> listed = selectedFiles(catalog, {"*"}, ignored);
        sortListedFiles(listed, CatalogSort{});
        site.catalogHeader = catalogHeaderLines(catalog);
        FileVerdicts verdicts(disk, facts.platter, handlers);
        for (const ListedFile& entry : listed) {
            const auto& bytes = entry.file.getFilename().get();
            const auto found = factsOf.find(std::string(bytes.begin(), bytes.end()));
            const FileFacts* fileFacts = found == factsOf.end() ? nullptr : found->second;
            const SiteRelatives none;
            const SiteRelatives& ofFile =
                fileFacts ? relatives.at(static_cast<std::size_t>(fileFacts - files.data())) : none;
            site.files.push_back(siteFile(disk, facts.platter, entry, verdicts, handlers, fileFacts, ofFile));
        }
    } catch (const DamagedCatalog& damage) {
        site.catalogHeader = {damage.what()};
        site.files.clear();
    }
    return site;
}

}  // namespace

void CollectionCopies::add(const std::string& path, ImageRecord& record) {
    // Each image adds a line of its path's digest and its image digest, in call order, which
    // contents() hashes.
    images_ += sha256Hex(path) + " " + record.image.sha256 + "\n";
    const std::string folder = imageFolderName(path);
    for (FileFacts& file : record.files) {
        // Only valid files with a listing digest take part.
        if (!file.textSha256 || file.state != "valid") continue;
        // The id is the file's index in files_.
        const auto id = static_cast<std::uint32_t>(files_.size());
        Known known{{path, file.platter + 1, trimmedName(file.nameBytes), "", folder}, {path, file.platter, file.name}};
        // known keeps a pointer to this shared list. Later add calls keep extending the list, so
        // every file with this text sees every other one.
        std::vector<std::uint32_t>& sameText = byText_[*file.textSha256];
        sameText.push_back(id);
        known.sameText = &sameText;
        if (file.normalizedSha256) {
            std::vector<std::uint32_t>& sameNormalized = byNormalized_[*file.normalizedSha256];
            sameNormalized.push_back(id);
            known.sameNormalized = &sameNormalized;
        }
        // The statements are moved out of the record, which is why the record is taken by
        // non-const reference.
        if (!file.statements.empty()) programs_.push_back({known.place, std::move(file.statements)});
        idOf_.emplace(known.place, id);
        files_.push_back(std::move(known));
    }
}

void CollectionCopies::findVersions(double threshold, std::size_t jobs) {
    families_ = programFamilies(programs_, threshold, nullptr, jobs);
    familyIds_.assign(families_.size(), {});
    // Families are reset so that a repeated call keeps none from an earlier threshold.
    for (Known& file : files_) file.family = kNone;
    for (std::size_t f = 0; f < families_.size(); ++f) {
        for (const FamilyMember& member : families_[f].members) {
            // Every member's place came from programs_, whose places add() also put into idOf_.
            const std::uint32_t id = idOf_.at(member.place);
            files_[id].family = static_cast<std::uint32_t>(f);
            familyIds_[f].push_back(id);
        }
    }
    // The files that share a text, a normalized text and a family share
    // their relatives: counted once for them all.
    using Lists = std::tuple<const void*, const void*, std::uint32_t>;
    // Each combination of lists is counted once. seenIn stamps every id with the current round, so
    // an id in several lists counts once per round. For example, text {A,B}, normalized {A,B,C}
    // and family {C,D} give 4 distinct ids, so 3 relatives.
    std::map<Lists, std::size_t> counted;
    std::vector<std::uint32_t> seenIn(files_.size(), kNone);
    std::uint32_t round = 0;
    for (Known& file : files_) {
        const Lists lists{file.sameText, file.sameNormalized, file.family};
        const auto [found, inserted] = counted.emplace(lists, 0);
        if (inserted) {
            std::size_t distinct = 0;
            const auto count = [&](const std::vector<std::uint32_t>& ids) {
                for (const std::uint32_t id : ids) distinct += std::exchange(seenIn[id], round) != round ? 1 : 0;
            };
            count(*file.sameText);
            if (file.sameNormalized) count(*file.sameNormalized);
            if (file.family != kNone) count(familyIds_[file.family]);
            // distinct is at least 1, because the file is in its own sameText list.
            found->second = distinct - 1;  // all but the file itself
            ++round;
        }
        file.relatives = found->second;
    }
}

SiteRelatives CollectionCopies::of(const std::string& path, const FileFacts& file) const {
    SiteRelatives relatives;
    const auto self = idOf_.find(FilePlace{path, file.platter, file.name});
    if (self == idOf_.end()) return relatives;
    const Known& known = files_[self->second];
    relatives.count = known.relatives;
    // Each relative is shown once, where it first comes.
    std::vector<std::uint32_t> listed = {self->second};
    // The relation text is computed only when the relative is actually added. Nothing is added
    // once kRelativesShown is reached.
    const auto list = [&](std::uint32_t id, const auto& relation) {
        if (relatives.shown.size() == kRelativesShown || std::ranges::find(listed, id) != listed.end()) return;
        listed.push_back(id);
        relatives.shown.push_back(files_[id].file);
        relatives.shown.back().relation = relation();
    };
    const std::string& name = known.file.nameBytes;
    for (const std::uint32_t id : *known.sameText) {
        list(id, [&] {
            return files_[id].file.nameBytes == name ? "the same text" : "the same text under another name";
        });
        if (relatives.shown.size() == kRelativesShown) return relatives;
    }
    if (known.sameNormalized) {
        for (const std::uint32_t id : *known.sameNormalized) {
            list(id, [] { return "the same program renumbered or re-spaced"; });
            if (relatives.shown.size() == kRelativesShown) return relatives;
        }
    }
    if (known.family == kNone) return relatives;
    // Each member's similarity is to the family's largest member.
    const std::vector<FamilyMember>& members = families_[known.family].members;
    const std::vector<std::uint32_t>& ids = familyIds_[known.family];
    // The code takes the family's first member as its largest.
    const bool largest = ids.front() == self->second;
    double own = 1;
    // own stays 1 when this file is the largest.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == self->second) own = members[i].similarity;
    }
    for (std::size_t i = 0; i < ids.size() && relatives.shown.size() < kRelativesShown; ++i) {
        if (ids[i] == self->second) continue;
        // There are three cases. From the largest, each version shows its own similarity. From
        // another member, the largest shows this file's similarity. Two non-largest members are
        // related only through the largest.
        list(ids[i], [&]() -> std::string {
            if (largest) return "a version, " + percentText(members[i].similarity) + " alike";
            if (i == 0) return "the largest version, " + percentText(own) + " alike";
            return "a version, as both are of the largest";
        });
    }
    return relatives;
}

std::string CollectionCopies::contents() const {
    // The result changes with the analysis version, the default similarity, and the set and order
    // of images added.
    return sfmt("analysis %d similarity %g images %s", kAnalysisVersion, kDefaultSimilarity, sha256Hex(images_));
}

std::vector<SiteRelatives> imageRelatives(const ShelfImage& image, const CollectionCopies& copies) {
    std::vector<SiteRelatives> relatives;
    relatives.reserve(image.record.files.size());
    for (const FileFacts& file : image.record.files) relatives.push_back(copies.of(image.path, file));
    return relatives;
}

SiteImage siteImageOf(const ShelfImage& image, const std::vector<SiteRelatives>& relatives) {
    const ImageRecord& record = image.record;
    SiteImage site;
    site.path = image.path;
    site.bytes = record.image.bytes;
    site.sha256 = record.image.sha256;
    site.media = record.image.media;
    site.label = record.image.label;
    site.sectorsPerPlatter = record.image.sectorsPerPlatter;
    site.writeProtected = record.image.writeProtected;
    site.problems = hasProblems(record);
    // An image unreadable when its record was made shows only the error.
    if (record.image.error) {
        site.error = *record.image.error;
        return site;
    }
    ZarnDisk disk;
    CollectedMessages said;
    try {
        // The image is read again from its path, because the record holds no sector contents.
        readShelfImage(image.path, disk, said);
        site.meta = metadataReport(disk);
        for (const PlatterFacts& platter : record.platters) {
            // A platter the reread disk no longer has is left out.
            if (platter.platter < disk.numPlatters()) site.platters.push_back(sitePlatter(disk, platter, image, relatives));
        }
    } catch (const std::exception& failure) {
        // The image changed or went away since its record was made.
        site.error = said.lines().empty() ? std::string(failure.what()) : said.lines().front();
        // No partial platters are kept after a failure.
        site.platters.clear();
    }
    return site;
}

std::string siteKey(const ShelfImage& image, const std::vector<SiteRelatives>& relatives) {
    // The relatives that the pages show and their count, as a digest: a
    // program copied onto hundreds of disks would make long keys.
    Sha256 digest;
    for (const SiteRelatives& of : relatives) {
        for (const SiteRelative& relative : of.shown) {
            // Each shown relative contributes its path, platter, name bytes and relation. Each
            // file's count follows its list, so where one file's relatives end and the next begin
            // affects the digest.
            digest.update(sfmt("%s/%d/", relative.imagePath, relative.platter) + relative.nameBytes + " " +
                          relative.relation + "\n");
        }
        digest.update(sfmt("%zu\n", of.count));
    }
    // The key changes with the image digest, the analysis version or any shown relative.
    return sfmt("%s analysis %d relatives %s", image.record.image.sha256, kAnalysisVersion, digest.hexDigest());
}
