/*
 * Reads and changes the catalog of one platter: a header in the first 16 bytes of sector 0 and an
 * index of 16-byte entries across the index sectors, each sector one hash bucket. Lookup by name
 * hashes the name by the index style, visits buckets in probe order and ends at the first empty
 * slot. NameLookup works that search out for every name at once, and the image keeps one per
 * platter. Every write copies a whole sector, changes the copy and stores it back with
 * setRawSector. convertIndex reads every record and lays out the new index before it writes any
 * sector.
 */
#include "disk/Catalog.h"

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>
#include <stdexcept>
#include <string_view>

#include "disk/CatalogFile.h"
#include "disk/ZarnDisk.h"
#include "disk/ZarnFilename.h"
#include "disk/ZarnIndex.h"
#include "support/textutil.h"
#include "disk/zarnlib.h"

namespace {

// Slot n covers bytes 16n to 16n+15 of the sector; slot 3, for example, is bytes 48 to 63.
std::span<const Byte> slotBytes(SectorView sector, int slot) {
    return sector.subspan(static_cast<std::size_t>(slot) * Catalog::kEntrySize, Catalog::kEntrySize);
}

// Valid and scratched entries both count for lookup and for name listings; empty slots and any
// other state are skipped.
bool isCollected(Byte state) { return state == IndexRecord::kValid || state == IndexRecord::kScratched; }

// "*" any run, "?" one byte, anything else itself; the whole of `name` must be used.
bool globMatch(std::string_view pattern, std::span<const Byte> name) {
    // An empty pattern matches only an empty name, which ends the recursion.
    if (pattern.empty()) return name.empty();
    if (pattern[0] == '*') {
        // A star tries every split, from matching nothing up to the rest of the name: "A*" against
        // "AB" takes "A" and then lets the star skip one byte.
        for (std::size_t skip = 0; skip <= name.size(); ++skip) {
            if (globMatch(pattern.substr(1), name.subspan(skip))) return true;
        }
        return false;
    }
    if (name.empty()) return false;
    // Bytes are compared as unsigned values, so a pattern character matches only the identical
    // name byte.
    if (pattern[0] != '?' && static_cast<Byte>(pattern[0]) != name[0]) return false;
    return globMatch(pattern.substr(1), name.subspan(1));
}

// The pattern matches a leading part of the name and only blanks follow it.
bool nameMatches(const ZarnFilename& name, std::string_view pattern) {
    // Each prefix length is tried, so name "GUESS   " matches pattern "GUESS" at length 5, where
    // only blanks follow. It also matches "G*", where the star takes "UESS".
    const std::span<const Byte> bytes(name.get());
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const auto rest = bytes.subspan(length);
        if (std::all_of(rest.begin(), rest.end(), [](Byte b) { return b == ' '; }) &&
            globMatch(pattern, bytes.first(length))) {
            return true;
        }
    }
    return false;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// Where lookup by name ends, worked out for every name of one platter's index
// at once: the entries of each name, and the first empty slot of each bucket.
// A lookup then visits the buckets of its probe order without reading a slot.
class NameLookup {
public:
    // Reads each index sector once. A bucket with no empty slot keeps -1 in firstEmpty_. Buckets
    // and entries are visited in ascending order, so each name's entry list is ascending. With no
    // catalog the style falls back to New, as getFilenameHash does. No damage check is made here:
    // getIndexEntryByName calls readableIndexSectors before a lookup is built.
    explicit NameLookup(const Catalog& catalog)
        : sectors_(catalog.numIndexSectors()),
          style_(indexStyleOf(catalog.getIndexType()).value_or(IndexStyle::New)),
          firstEmpty_(static_cast<std::size_t>(sectors_), -1) {
        const ZarnDisk& image = catalog.image();
        for (int bucket = 0; bucket < sectors_; ++bucket) {
            const SectorView sector = image.getRawSector(catalog.platter(), bucket);
            for (int entry = Catalog::firstEntryOfBucket(bucket); entry <= Catalog::lastEntryOfBucket(bucket); ++entry) {
                const std::span<const Byte> slot = slotBytes(sector, Catalog::entrySlot(entry));
                // Only the lowest empty slot of a bucket is kept, since that is where a search of
                // the bucket would end.
                if (slot[0] == IndexRecord::kEmpty && firstEmpty_[static_cast<std::size_t>(bucket)] < 0) {
                    firstEmpty_[static_cast<std::size_t>(bucket)] = entry;
                }
                // The key is the eight raw name bytes, blanks included, so only an exact byte
                // match finds these entries.
                if (isCollected(slot[0])) entries_[keyOf(slot.subspan(IndexRecord::kNameOffset, 8))].push_back(entry);
            }
        }
    }

    // The entry that a search in probe order reaches for the name before the
    // first empty slot, or none.
    std::optional<int> entryOf(const ZarnFilename& name) const {
        // Follows findInProbeOrder with a stop at the name or an empty slot, whichever comes
        // first. With zero sectors the loop does not run, so the answer is none.
        const auto found = entries_.find(keyOf(name.get()));
        const int home = Catalog::filenameHash(style_, name);
        const int direction = Catalog::probeDirection(style_);
        for (int k = 0; k < sectors_; ++k) {
            // The double modulo keeps the bucket in range when the old style probes backwards, and
            // folds a hash above the sector count. For example, home 0, k 1 and 4 sectors give (-1
            // % 4 + 4) % 4 = 3.
            const int bucket = ((home + k * direction) % sectors_ + sectors_) % sectors_;
            const int empty = firstEmpty_[static_cast<std::size_t>(bucket)];
            if (found != entries_.end()) {
                // The name's first entry in this bucket, if it has one.
                const auto entry = std::lower_bound(found->second.begin(), found->second.end(),
                                                    Catalog::firstEntryOfBucket(bucket));
                // The name's entry in this bucket counts only when it comes before the bucket's
                // first empty slot, or the bucket has none.
                if (entry != found->second.end() && *entry <= Catalog::lastEntryOfBucket(bucket) &&
                    (empty < 0 || *entry < empty)) {
                    return *entry;
                }
            }
            // An empty slot ends the search even when the name has no entry in this bucket, so
            // later buckets are never reached.
            if (empty >= 0) return std::nullopt;
        }
        return std::nullopt;
    }

private:
    static std::string keyOf(std::span<const Byte> name) { return std::string(name.begin(), name.end()); }

    int sectors_;
    IndexStyle style_;
    std::vector<int> firstEmpty_;
    std::unordered_map<std::string, std::vector<int>> entries_;  // ascending entry numbers
};

DamagedCatalog::DamagedCatalog(const std::string& place, int claimedSectors, int platterSectors)
    : std::runtime_error(sfmt("%s has a damaged catalog header: it claims %d index sectors, but the platter has "
                              "only %d sectors",
                              place, claimedSectors, platterSectors)),
      claimed_(claimedSectors),
      sectors_(platterSectors) {}

Catalog::Catalog(ZarnDisk& image, int platter) : image_(&image), platter_(platter) {
    // Only the platter number is checked; no sector is read until a method needs one.
    if (platter < 0 || platter >= image.numPlatters()) throw std::invalid_argument("no such platter");
}

int Catalog::getIndexType() const {
    // A platter without sectors has no sector 0 and so no catalog.
    if (image_->numSectors() == 0) return 0x7F;
    return image_->getRawSector(platter_, 0)[0] & 0x7F;
}

bool Catalog::hasCatalog() const {
    const int type = getIndexType();
    return type >= 0 && type <= 2;
}

std::string Catalog::description() const {
    return image_->numPlatters() > 1 ? sfmt("Platter %d", platter_ + 1) : "The disk";
}

int Catalog::readableIndexSectors() const {
    const int sectors = numIndexSectors();
    // A header that claims 16 index sectors on a 16-sector platter throws. A count of 0 always
    // passes, even on a platter without sectors.
    if (sectors > 0 && sectors >= image_->numSectors()) throw DamagedCatalog(description(), sectors, image_->numSectors());
    return sectors;
}

void Catalog::requireCatalog() const {
    if (!hasCatalog()) throw std::logic_error("the platter has no catalog");
}

IndexStyle Catalog::style() const {
    requireCatalog();
    return static_cast<IndexStyle>(getIndexType());
}

CatalogHeader Catalog::header() const {
    // A platter without a catalog reads as the old style, as it always has:
    // its fields mean nothing.
    const IndexStyle read = indexStyleOf(getIndexType()).value_or(IndexStyle::Old);
    // The sector mask is passed so the header's sector fields decode for this image.
    return CatalogHeader::decode(image_->getRawSector(platter_, 0), read, image_->getSectorMask());
}

int Catalog::numIndexSectors() const {
    if (!hasCatalog()) return 0;
    return header().indexSectors;
}

int Catalog::currentEnd() const { return header().currentEnd; }

int Catalog::endCatalogArea() const { return header().endCatalogArea; }

void Catalog::setCurrentEnd(int lastSector) {
    // style() throws std::logic_error on a platter without a catalog, before anything is written.
    CatalogHeader fields = header();
    fields.style = style();
    fields.currentEnd = lastSector;
    Sector changed;
    std::ranges::copy(image_->getRawSector(platter_, 0), changed.begin());
    try {
        // Encoding goes into a copy of sector 0. When the value does not fit, the out_of_range
        // becomes ProgramError and sector 0 stays as it was, since setRawSector is not reached.
        fields.encodeInto(changed);
    } catch (const std::out_of_range&) {
        throw ProgramError(sfmt("a current end of %d does not fit the catalog header", lastSector));
    }
    image_->setRawSector(platter_, 0, changed);
}

std::vector<int> Catalog::catalogIndices() const {
    const int sectors = numIndexSectors();
    std::vector<int> entries;
    if (sectors == 0) return entries;
    // With 2 index sectors, lastEntryOfBucket(1) is 30, so entries 0 to 30 are listed: 32 slots
    // less the header's.
    for (int n = 0; n <= lastEntryOfBucket(sectors - 1); ++n) entries.push_back(n);
    return entries;
}

int Catalog::oldIndexHash(const ZarnFilename& name) {
    // XOR of every name byte, tripled, then high byte plus low byte. An XOR of 0x41 gives 195 and
    // so 0 + 195 = 195. An XOR of 0xFF gives 765, and 765 / 256 + 765 % 256 = 2 + 253 = 255.
    int h = 0;
    for (Byte b : name.get()) h ^= b;
    h *= 3;
    return h / 256 + h % 256;
}

int Catalog::newIndexHash(const ZarnFilename& name) {
    int sum = 0;
    for (std::size_t i = 0; i < name.get().size(); ++i) {
        const Byte b = name.get()[i];
        // Bytes at even positions have their nibbles swapped before they are added; odd positions
        // are added as they are. 'A' (0x41) at position 0 adds 0x14 = 20.
        sum += (i % 2 == 0) ? 16 * (b & 0x0F) + (b >> 4) : b;
    }
    return sum % 256;
}

int Catalog::filenameHash(IndexStyle style, const ZarnFilename& name) {
    return style == IndexStyle::Old ? oldIndexHash(name) : newIndexHash(name);
}

// A platter without a catalog hashes and probes as the new style.
int Catalog::getFilenameHash(const ZarnFilename& name) const {
    return filenameHash(indexStyleOf(getIndexType()).value_or(IndexStyle::New), name);
}

int Catalog::probeDirection() const { return probeDirection(indexStyleOf(getIndexType()).value_or(IndexStyle::New)); }

std::vector<int> Catalog::probeBuckets(int hash, int numBuckets, int direction) {
    std::vector<int> buckets;
    for (int k = 0; k < numBuckets; ++k) {
        // C++ keeps the sign of a negative remainder, so negative buckets are moved up by
        // numBuckets. Hash 0, 4 buckets and direction -1 give 0, 3, 2, 1; hash 5 gives 1, 0, 3, 2.
        const int bucket = (hash + k * direction) % numBuckets;
        buckets.push_back(bucket < 0 ? bucket + numBuckets : bucket);
    }
    return buckets;
}

template <typename Stop>
std::optional<int> Catalog::findInProbeOrder(const ZarnFilename& name, Stop stop) const {
    // Reads sectors afresh on every call and may throw DamagedCatalog. The search ends only where
    // `stop` says so, and after every bucket of the index has been visited.
    for (int bucket : probeBuckets(getFilenameHash(name), readableIndexSectors(), probeDirection())) {
        const SectorView sector = image_->getRawSector(platter_, bucket);
        for (int entry = firstEntryOfBucket(bucket); entry <= lastEntryOfBucket(bucket); ++entry) {
            if (stop(entry, slotBytes(sector, entrySlot(entry)))) return entry;
        }
    }
    return std::nullopt;
}

std::optional<ZarnIndex> Catalog::getIndexEntryByNumber(int entry) const {
    // Negative numbers are rejected before entrySector. Entry 14 is sector 0 slot 15, and entry 15
    // is sector 1 slot 0. Without a catalog the readable count is 0, so every number gives none.
    if (entry < 0 || entrySector(entry) >= readableIndexSectors()) return std::nullopt;
    const SectorView sector = image_->getRawSector(platter_, entrySector(entry));
    return ZarnIndex(*image_, platter_, entry, slotBytes(sector, entrySlot(entry)));
}

std::optional<ZarnIndex> Catalog::getIndexEntryByName(const ZarnFilename& name) const {
    // The search ends at the first empty slot, where the machine's own search
    // ends. What it finds is worked out for all names at once, and again only
    // after the image changes.
    readableIndexSectors();
    const std::shared_ptr<const NameLookup> lookup =
        image_->cachedLookup(platter_, [this] { return std::make_shared<const NameLookup>(*this); });
    const std::optional<int> entry = lookup->entryOf(name);
    if (!entry) return std::nullopt;
    // The entry is read from the sector again, so the result holds the slot's current bytes.
    return getIndexEntryByNumber(*entry);
}

std::optional<ZarnIndex> Catalog::getIndexEntry(const ZarnFilename& name) const {
    requireCatalog();
    return getIndexEntryByName(name);
}

std::optional<ZarnIndex> Catalog::getIndexEntry(int entry) const {
    requireCatalog();
    return getIndexEntryByNumber(entry);
}

void Catalog::setIndexEntry(int entry, std::span<const Byte> record) {
    // The size is checked before the range, so a wrong-sized record throws std::invalid_argument
    // even for an entry outside the index.
    if (record.size() != static_cast<std::size_t>(kEntrySize)) {
        throw std::invalid_argument("an index entry is exactly 16 bytes");
    }
    if (entry < 0 || entrySector(entry) >= readableIndexSectors()) {
        throw ProgramError(sfmt("index entry %d lies outside the index of %d sectors", entry, numIndexSectors()));
    }
    const SectorView old = image_->getRawSector(platter_, entrySector(entry));
    Sector changed;
    std::copy(old.begin(), old.end(), changed.begin());
    // Only the entry's 16 bytes change; the other 15 slots of the sector are written back as read.
    std::copy(record.begin(), record.end(), changed.begin() + entrySlot(entry) * kEntrySize);
    image_->setRawSector(platter_, entrySector(entry), changed);
}

std::optional<int> Catalog::freeSlotFor(const ZarnFilename& name, std::optional<int> vacated) const {
    requireCatalog();
    // Comparing the entry with `vacated` is true only when `vacated` holds that number. Every
    // bucket in probe order is tried before none is returned, so none means no empty slot
    // anywhere.
    return findInProbeOrder(name, [&](int entry, std::span<const Byte> bytes) {
        return bytes[0] == IndexRecord::kEmpty || entry == vacated;
    });
}

std::vector<int> Catalog::fileInProbeOrder(const std::vector<std::array<Byte, 16>>& records, IndexStyle style,
                                          int indexSectors, std::vector<bool>& occupied) {
    std::vector<int> entries;
    for (const auto& record : records) {
        const ZarnFilename name(std::span<const Byte>(record).subspan(IndexRecord::kNameOffset, 8));
        std::optional<int> slot;
        for (int bucket : probeBuckets(filenameHash(style, name), indexSectors, probeDirection(style))) {
            for (int entry = firstEntryOfBucket(bucket); entry <= lastEntryOfBucket(bucket) && !slot; ++entry) {
                if (!occupied.at(static_cast<std::size_t>(entry))) slot = entry;
            }
            if (slot) break;
        }
        if (!slot) throw IndexFull(sfmt("Error: couldn't find a slot to fit file %s", name.asStr()));
        occupied[static_cast<std::size_t>(*slot)] = true;
        entries.push_back(*slot);
    }
    return entries;
}

void Catalog::addIndexEntry(const ZarnIndex& entry) {
    requireCatalog();
    const std::optional<int> slot = freeSlotFor(entry.getFilename());
    // The message names the file, for IndexFull's message().
    if (!slot) throw IndexFull(sfmt("Error: couldn't find a slot to fit file %s", entry.getFilename().asStr()));
    setIndexEntry(*slot, entry.asBytes());
}

bool Catalog::isIndexBucketFull(int bucket) const {
    if (bucket < 0 || bucket >= readableIndexSectors()) {
        throw ProgramError(sfmt("index sector %d lies outside the index of %d sectors", bucket, numIndexSectors()));
    }
    const SectorView sector = image_->getRawSector(platter_, bucket);
    for (int entry = firstEntryOfBucket(bucket); entry <= lastEntryOfBucket(bucket); ++entry) {
        // Only the state byte at the start of each slot is checked.
        if (slotBytes(sector, entrySlot(entry))[0] == IndexRecord::kEmpty) return false;
    }
    return true;
}

void Catalog::setIndexType(int type) {
    if (type < 0 || type > 2) {
        throw ProgramError(sfmt("unknown disk index type %d", type),
                           {sfmt("Attempting to set unknown disk index type %d", type)});
    }
    const SectorView old = image_->getRawSector(platter_, 0);
    Sector changed;
    std::copy(old.begin(), old.end(), changed.begin());
    // The whole byte is replaced, so bit 7, which getIndexType ignores, is cleared as well.
    changed[0] = static_cast<Byte>(type);
    image_->setRawSector(platter_, 0, changed);
}

IndexConversion Catalog::convertIndex(bool newStyle) {
    requireCatalog();
    const IndexStyle from = style();
    if (from == IndexStyle::TriByte) return IndexConversion::triByte;
    if ((from == IndexStyle::New) == newStyle) return IndexConversion::alreadyInThatStyle;

    // Everything is read, and the new index laid out, before the first sector
    // changes: a name that lookup cannot reach, or one the rebuilt index has
    // no slot for, leaves the platter as it was.
    if (const std::optional<ZarnFilename> lost = firstUnreachableName()) {
        throw std::runtime_error("index conversion: '" + lost->asStr() +
                                 "' is in the index but cannot be found by its name");
    }
    std::vector<std::array<Byte, 16>> records;
    // One record per distinct name: the entry that lookup reaches, which may be scratched. Each
    // name has passed the check above, so the lookup finds an entry.
    for (const ZarnFilename& name : allFilenames()) records.push_back(getIndexEntryByName(name)->asBytes());

    const int sectors = readableIndexSectors();
    if (sectors == 0) return IndexConversion::converted;  // no index to rebuild
    const IndexStyle to = newStyle ? IndexStyle::New : IndexStyle::Old;
    // Each new sector starts zeroed; only the header's 16 bytes are carried over, with byte 0 set
    // to the target style.
    std::vector<Sector> index(static_cast<std::size_t>(sectors), Sector{});
    const SectorView header = image_->getRawSector(platter_, 0);
    std::copy_n(header.begin(), kEntrySize, index[0].begin());
    index[0][0] = static_cast<Byte>(to);
    // Slot 0 of sector 0 holds the header: entry numbers start after it.
    std::vector<bool> occupied(static_cast<std::size_t>(lastEntryOfBucket(sectors - 1) + 1), false);
    // Throws IndexFull before any sector is written.
    const std::vector<int> slots = fileInProbeOrder(records, to, sectors, occupied);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int entry = slots[i];
        // Each record goes into its entry's sector at byte 16 times its slot.
        std::ranges::copy(records[i], index[static_cast<std::size_t>(entrySector(entry))].begin() + entrySlot(entry) * kEntrySize);
    }
    // Every index sector is rewritten, including the ones the new layout leaves empty.
    for (int s = 0; s < sectors; ++s) image_->setRawSector(platter_, s, index[static_cast<std::size_t>(s)]);
    return IndexConversion::converted;
}

std::optional<ZarnFilename> Catalog::firstUnreachableName() const {
    for (const ZarnFilename& name : allFilenames()) {
        // A name whose every entry lies past an empty slot of its probe order is reported here.
        if (!getIndexEntryByName(name)) return name;
    }
    return std::nullopt;
}

std::vector<ZarnFilename> Catalog::collectedNames() const {
    std::vector<ZarnFilename> names;
    const int sectors = readableIndexSectors();
    for (int s = 0; s < sectors; ++s) {
        const SectorView sector = image_->getRawSector(platter_, s);
        for (int entry = firstEntryOfBucket(s); entry <= lastEntryOfBucket(s); ++entry) {
            const std::span<const Byte> slot = slotBytes(sector, entrySlot(entry));
            // The name is bytes 8 to 15 of the slot.
            if (isCollected(slot[0])) names.emplace_back(slot.subspan(8, 8));
        }
    }
    return names;
}

std::vector<ZarnFilename> Catalog::allFilenames() const {
    requireCatalog();
    std::vector<ZarnFilename> names;
    std::set<ZarnFilename> seen;
    for (const ZarnFilename& name : collectedNames()) {
        // The set keeps only the first occurrence, so each name appears where its lowest entry
        // number lies.
        if (seen.insert(name).second) names.push_back(name);
    }
    return names;
}

std::vector<ZarnFilename> Catalog::expandWildcards(const std::vector<std::string>& utf8Patterns,
                                                   MessageSink& messages) const {
    requireCatalog();
    return ::expandWildcards(collectedNames(), utf8Patterns, messages);
}

std::vector<ZarnFilename> expandWildcards(std::span<const ZarnFilename> collected,
                                          const std::vector<std::string>& utf8Patterns, MessageSink& messages) {
    const std::set<ZarnFilename> present(collected.begin(), collected.end());
    std::vector<ZarnFilename> result;
    std::set<ZarnFilename> selected;
    const auto select = [&](const ZarnFilename& name) {
        if (selected.insert(name).second) result.push_back(name);
    };
    for (const std::string& pattern : utf8Patterns) {
        // The length is counted in UTF-8 characters, since a catalog name holds at most 8 bytes.
        if (utf8Length(pattern) > 8) {
            messages.say(sfmt("Filename \"%s\" is more than 8 characters; ignoring", pattern));
            continue;
        }
        // Catalog names are matched byte for byte; a character beyond ASCII
        // has no single byte to stand for.
        if (!isAscii(pattern)) {
            messages.say(sfmt("Filename \"%s\" has characters outside 7-bit ASCII; ignoring", pattern));
            continue;
        }
        const ZarnFilename exact = ZarnFilename::fromBytes(pattern);
        // An exact name is chosen as it stands, so a name that contains "*" or "?" selects itself
        // and is not expanded. If that name is already selected, the pattern falls through to
        // matching.
        if (present.contains(exact) && !selected.contains(exact)) {
            select(exact);
            continue;
        }
        // A pattern that names no present file and has none of "*", "?" or "." selects nothing.
        // "." is matched literally by globMatch.
        if (pattern.find_first_of("*?.") == std::string::npos) continue;
        // Matches are taken in entry order, and select skips names already chosen.
        for (const ZarnFilename& name : collected) {
            if (nameMatches(name, pattern)) select(name);
        }
    }
    return result;
}

std::optional<CatalogFile> Catalog::getFile(const ZarnFilename& name) const {
    requireCatalog();
    CatalogFile file(*this, name);
    // A name with no valid file gives none, as does a name that lookup cannot find.
    if (!file.isValid()) return std::nullopt;
    return file;
}
