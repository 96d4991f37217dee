#include "shelf/collectionSite.h"

#include <map>
#include <set>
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
#include "support/format.h"
#include "support/textutil.h"

namespace {

SiteFormat siteFormat(const std::string& format) {
    if (format == "program") return SiteFormat::program;
    if (format == "data") return SiteFormat::data;
    if (format == "edit") return SiteFormat::edit;
    return SiteFormat::unknown;
}

// The file as zarnfs get writes it, as text and raw.
void addDownloads(const ZarnDisk& disk, int platter, const CatalogFile& file, SiteFile& site) {
    if (!file.entry() || site.scratched) {
        site.downloadMessages.push_back("A scratched file is not exported.");
        return;
    }
    const std::string hostName = hostNameFor(file.getFilename());
    try {
        const Export text = exportFile(disk, platter, *file.entry(), false);
        site.text = SiteDownload{hostName + std::string(extensionOf(text.kind)), text.bytes};
    } catch (const HostFileError& refused) {
        site.downloadMessages.push_back(refused.what());
    }
    try {
        const Export raw = exportFile(disk, platter, *file.entry(), true);
        site.raw = SiteDownload{hostName + std::string(extensionOf(FileKind::raw)), raw.bytes};
    } catch (const HostFileError& refused) {
        site.downloadMessages.push_back(refused.what());
    }
}

std::string trimmedName(const std::array<Byte, 8>& bytes) {
    std::string name(bytes.begin(), bytes.end());
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

SiteFile siteFile(const ZarnDisk& disk, int platter, const ListedFile& listed, FileVerdicts& verdicts,
                  HandlerList& handlers, const FileFacts* facts, const std::vector<SiteRelative>& relatives) {
    const CatalogFile& file = listed.file;
    SiteFile site;
    site.nameBytes = file.getFilename().latin1();
    site.name = file.getFilename().asStr();
    site.catalogLine = catalogFileLine(listed, fileAnnotation(verdicts.of(file.getFilename())), padRight(site.name, 8));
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
        NoMessages saidAlready;
        site.prettyListing = listCatalogedFile(file, true, handlers, saidAlready);
    }
    const FileDump dump = fileDump(disk, platter, file);
    site.dump = dump.refusal ? std::vector<std::string>{*dump.refusal} : dump.lines;
    addDownloads(disk, platter, file, site);
    site.relatives = relatives;
    return site;
}

SitePlatter sitePlatter(const ZarnDisk& disk, const PlatterFacts& facts, const ShelfImage& image,
                        const CollectionCopies& copies) {
    const std::vector<FileFacts>& files = image.record.files;
    SitePlatter site;
    site.number = facts.platter + 1;
    site.hasCatalog = facts.catalog;
    site.indexStyle = facts.index;
    site.problems = facts.problems;
    site.checkMessages = facts.messages;
    const Catalog& catalog = disk.catalog.at(facts.platter);
    if (!catalog.hasCatalog()) {
        site.catalogHeader = {"This disk doesn't appear to have a catalog"};
        return site;
    }
    std::map<std::string, const FileFacts*> factsOf;
    for (const FileFacts& file : files) {
        if (file.platter == facts.platter) factsOf[std::string(file.nameBytes.begin(), file.nameBytes.end())] = &file;
    }
    HandlerList handlers;
    try {
        NoMessages ignored;
        std::vector<ListedFile> listed = selectedFiles(catalog, {"*"}, ignored);
        sortListedFiles(listed, CatalogSort{});
        site.catalogHeader = catalogHeaderLines(catalog);
        FileVerdicts verdicts(disk, facts.platter, handlers);
        for (const ListedFile& entry : listed) {
            const auto& bytes = entry.file.getFilename().get();
            const auto found = factsOf.find(std::string(bytes.begin(), bytes.end()));
            const FileFacts* fileFacts = found == factsOf.end() ? nullptr : found->second;
            site.files.push_back(siteFile(disk, facts.platter, entry, verdicts, handlers, fileFacts,
                                          fileFacts ? copies.of(image.path, *fileFacts) : std::vector<SiteRelative>{}));
        }
    } catch (const DamagedCatalog& damage) {
        site.catalogHeader = {damage.what()};
        site.files.clear();
    }
    return site;
}

}  // namespace

void CollectionCopies::add(const std::string& path, const ImageRecord& record) {
    for (const FileFacts& file : record.files) {
        if (!file.textSha256 || file.state != "valid") continue;
        const Known known{{path, file.platter + 1, trimmedName(file.nameBytes), ""}, *file.textSha256};
        byText_[*file.textSha256].push_back(known);
        if (file.normalizedSha256) byNormalized_[*file.normalizedSha256].push_back(known);
        if (!file.statements.empty()) {
            const FilePlace place{path, file.platter, file.name};
            programs_.push_back({place, file.statements});
            nameBytes_[place] = known.file.nameBytes;
        }
    }
}

void CollectionCopies::findVersions(double threshold) {
    families_ = programFamilies(programs_, threshold);
    familyOf_.clear();
    for (std::size_t f = 0; f < families_.size(); ++f) {
        for (const FamilyMember& member : families_[f].members) familyOf_[member.place] = f;
    }
}

std::vector<SiteRelative> CollectionCopies::of(const std::string& path, const FileFacts& file) const {
    std::vector<SiteRelative> relatives;
    if (!file.textSha256 || file.state != "valid") return relatives;
    const std::string name = trimmedName(file.nameBytes);
    std::set<std::tuple<std::string, int, std::string>> listed = {{path, file.platter + 1, name}};
    const auto list = [&](SiteRelative relative, std::string relation) {
        if (!listed.emplace(relative.imagePath, relative.platter, relative.nameBytes).second) return;
        relative.relation = std::move(relation);
        relatives.push_back(std::move(relative));
    };
    if (const auto found = byText_.find(*file.textSha256); found != byText_.end()) {
        for (const Known& copy : found->second) {
            list(copy.file, copy.file.nameBytes == name ? "the same text" : "the same text under another name");
        }
    }
    if (file.normalizedSha256) {
        if (const auto found = byNormalized_.find(*file.normalizedSha256); found != byNormalized_.end()) {
            for (const Known& copy : found->second) list(copy.file, "the same program renumbered or re-spaced");
        }
    }
    const FilePlace place{path, file.platter, file.name};
    const auto family = familyOf_.find(place);
    if (family == familyOf_.end()) return relatives;
    // Each member's similarity is to the family's largest member.
    const std::vector<FamilyMember>& members = families_[family->second].members;
    const bool largest = members.front().place == place;
    double own = 1;
    for (const FamilyMember& member : members) {
        if (member.place == place) own = member.similarity;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        const FamilyMember& member = members[i];
        if (member.place == place) continue;
        const std::string relation = largest ? "a version, " + percentText(member.similarity) + " alike"
                                     : i == 0 ? "the largest version, " + percentText(own) + " alike"
                                              : "a version, as both are of the largest";
        list({member.place.path, member.place.platter + 1, nameBytes_.at(member.place), ""}, relation);
    }
    return relatives;
}

SiteImage siteImageOf(const ShelfImage& image, const CollectionCopies& copies) {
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
    if (record.image.error) {
        site.error = *record.image.error;
        return site;
    }
    ZarnDisk disk;
    CollectedMessages said;
    try {
        readShelfImage(image.path, disk, said);
        site.meta = metadataReport(disk);
        for (const PlatterFacts& platter : record.platters) {
            if (platter.platter < disk.numPlatters()) site.platters.push_back(sitePlatter(disk, platter, image, copies));
        }
    } catch (const std::exception& failure) {
        // The image changed or went away since its record was made.
        site.error = said.lines().empty() ? std::string(failure.what()) : said.lines().front();
        site.platters.clear();
    }
    return site;
}

std::string siteKey(const ShelfImage& image, const CollectionCopies& copies) {
    std::string key = sfmt("%s analysis %d", image.record.image.sha256, kAnalysisVersion);
    for (const FileFacts& file : image.record.files) {
        for (const SiteRelative& copy : copies.of(image.path, file)) {
            key += sfmt("\n%s/%d/", copy.imagePath, copy.platter) + copy.nameBytes + " " + copy.relation;
        }
    }
    return key;
}
