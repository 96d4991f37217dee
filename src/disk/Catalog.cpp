#include "disk/Catalog.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "disk/CatalogFile.h"
#include "disk/ZarnDisk.h"
#include "disk/ZarnFilename.h"
#include "disk/ZarnIndex.h"
#include "support/printer.h"
#include "support/textutil.h"
#include "disk/zarnlib.h"

namespace {

std::span<const Byte> slotBytes(SectorView sector, int slot) {
    return sector.subspan(static_cast<std::size_t>(slot) * Catalog::kEntrySize, Catalog::kEntrySize);
}

bool isCollected(Byte state) { return state == ZarnIndex::kValid || state == ZarnIndex::kScratched; }

// "*" any run, "?" one byte, anything else itself; the whole of `name` must be used.
bool globMatch(std::string_view pattern, std::span<const Byte> name) {
    if (pattern.empty()) return name.empty();
    if (pattern[0] == '*') {
        for (std::size_t skip = 0; skip <= name.size(); ++skip) {
            if (globMatch(pattern.substr(1), name.subspan(skip))) return true;
        }
        return false;
    }
    if (name.empty()) return false;
    if (pattern[0] != '?' && static_cast<Byte>(pattern[0]) != name[0]) return false;
    return globMatch(pattern.substr(1), name.subspan(1));
}

// The pattern matches a leading part of the name and only blanks follow it.
bool nameMatches(const ZarnFilename& name, std::string_view pattern) {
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

DamagedCatalog::DamagedCatalog(const std::string& place, int claimedSectors, int platterSectors)
    : std::runtime_error(sfmt("%s has a damaged catalog header: it claims %d index sectors, but the platter has "
                              "only %d sectors",
                              place, claimedSectors, platterSectors)),
      claimed_(claimedSectors),
      sectors_(platterSectors) {}

Catalog::Catalog(ZarnDisk& image, int platter) : image_(&image), platter_(platter) {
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
    if (sectors > 0 && sectors >= image_->numSectors()) throw DamagedCatalog(description(), sectors, image_->numSectors());
    return sectors;
}

void Catalog::requireCatalog() const {
    if (!hasCatalog()) throw std::logic_error("the platter has no catalog");
}

int Catalog::numIndexSectors() const {
    if (!hasCatalog()) return 0;
    const SectorView header = image_->getRawSector(platter_, 0);
    if (getIndexType() == kTriByte) return static_cast<int>(bytes2toInt(header.subspan(1, 2)));
    return header[1];
}

int Catalog::currentEnd() const {
    const SectorView header = image_->getRawSector(platter_, 0);
    if (getIndexType() == kTriByte) return static_cast<int>(bytes3toInt(header.subspan(3, 3))) - 1;
    // The mask goes before the subtraction, as the machine reads it.
    return static_cast<int>(bytes2toInt(header.subspan(2, 2)) & image_->getSectorMask()) - 1;
}

int Catalog::endCatalogArea() const {
    const SectorView header = image_->getRawSector(platter_, 0);
    if (getIndexType() == kTriByte) return static_cast<int>(bytes3toInt(header.subspan(6, 3))) - 1;
    return static_cast<int>(bytes2toInt(header.subspan(4, 2)) & image_->getSectorMask()) - 1;
}

void Catalog::setCurrentEnd(int lastSector) {
    requireCatalog();
    const auto stored = static_cast<unsigned>(lastSector + 1);
    const SectorView old = image_->getRawSector(platter_, 0);
    Sector changed;
    std::copy(old.begin(), old.end(), changed.begin());
    if (getIndexType() == kTriByte) {
        if (lastSector < -1 || stored > 0xFFFFFF) throw ProgramError(sfmt("a current end of %d does not fit a tri-byte catalog header", lastSector));
        const auto bytes = intToBytes3(stored);
        std::copy(bytes.begin(), bytes.end(), changed.begin() + 3);
    } else {
        if (lastSector < -1 || stored > 0xFFFF) throw ProgramError(sfmt("a current end of %d does not fit a catalog header", lastSector));
        const auto bytes = intToBytes2(stored);
        std::copy(bytes.begin(), bytes.end(), changed.begin() + 2);
    }
    image_->setRawSector(platter_, 0, changed);
}

std::vector<int> Catalog::catalogIndices() const {
    const int sectors = numIndexSectors();
    std::vector<int> entries;
    if (sectors == 0) return entries;
    for (int n = 0; n <= lastEntryOfBucket(sectors - 1); ++n) entries.push_back(n);
    return entries;
}

int Catalog::oldIndexHash(const ZarnFilename& name) {
    int h = 0;
    for (Byte b : name.get()) h ^= b;
    h *= 3;
    return h / 256 + h % 256;
}

int Catalog::newIndexHash(const ZarnFilename& name) {
    int sum = 0;
    for (std::size_t i = 0; i < name.get().size(); ++i) {
        const Byte b = name.get()[i];
        sum += (i % 2 == 0) ? 16 * (b & 0x0F) + (b >> 4) : b;
    }
    return sum % 256;
}

int Catalog::getFilenameHash(const ZarnFilename& name) const {
    return getIndexType() == kOldStyle ? oldIndexHash(name) : newIndexHash(name);
}

int Catalog::probeDirection() const { return getIndexType() == kOldStyle ? -1 : +1; }

std::vector<int> Catalog::probeBuckets(int hash, int numBuckets, int direction) {
    std::vector<int> buckets;
    for (int k = 0; k < numBuckets; ++k) {
        const int bucket = (hash + k * direction) % numBuckets;
        buckets.push_back(bucket < 0 ? bucket + numBuckets : bucket);
    }
    return buckets;
}

template <typename Stop>
std::optional<int> Catalog::findInProbeOrder(const ZarnFilename& name, Stop stop) const {
    for (int bucket : probeBuckets(getFilenameHash(name), readableIndexSectors(), probeDirection())) {
        const SectorView sector = image_->getRawSector(platter_, bucket);
        for (int entry = firstEntryOfBucket(bucket); entry <= lastEntryOfBucket(bucket); ++entry) {
            if (stop(slotBytes(sector, entrySlot(entry)))) return entry;
        }
    }
    return std::nullopt;
}

std::optional<ZarnIndex> Catalog::getIndexEntryByNumber(int entry) const {
    if (entry < 0 || entrySector(entry) >= readableIndexSectors()) return std::nullopt;
    const SectorView sector = image_->getRawSector(platter_, entrySector(entry));
    return ZarnIndex(*image_, platter_, entry, slotBytes(sector, entrySlot(entry)));
}

std::optional<ZarnIndex> Catalog::getIndexEntryByName(const ZarnFilename& name) const {
    const auto wanted = name.get();
    bool found = false;
    // The search ends at the first empty slot, where the machine's own search ends.
    const std::optional<int> entry = findInProbeOrder(name, [&](std::span<const Byte> slot) {
        found = isCollected(slot[0]) && std::equal(wanted.begin(), wanted.end(), slot.begin() + 8);
        return found || slot[0] == ZarnIndex::kEmpty;
    });
    if (!found) return std::nullopt;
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
    if (record.size() != static_cast<std::size_t>(kEntrySize)) {
        throw std::invalid_argument("an index entry is exactly 16 bytes");
    }
    if (entry < 0 || entrySector(entry) >= readableIndexSectors()) {
        throw ProgramError(sfmt("index entry %d lies outside the index of %d sectors", entry, numIndexSectors()));
    }
    const SectorView old = image_->getRawSector(platter_, entrySector(entry));
    Sector changed;
    std::copy(old.begin(), old.end(), changed.begin());
    std::copy(record.begin(), record.end(), changed.begin() + entrySlot(entry) * kEntrySize);
    image_->setRawSector(platter_, entrySector(entry), changed);
}

std::optional<int> Catalog::freeSlotFor(const ZarnFilename& name) const {
    requireCatalog();
    return findInProbeOrder(name, [](std::span<const Byte> bytes) { return bytes[0] == ZarnIndex::kEmpty; });
}

void Catalog::addIndexRecord(std::span<const Byte> record) {
    const ZarnFilename name(record.subspan(8, 8));
    const std::optional<int> slot = freeSlotFor(name);
    if (!slot) {
        out().line(sfmt("Error: couldn't find a slot to fit file %s", name.asStr()));
        throw IndexFull();
    }
    setIndexEntry(*slot, record);
}

void Catalog::addIndexEntry(const ZarnIndex& entry) {
    requireCatalog();
    addIndexRecord(entry.asBytes());
}

bool Catalog::isIndexBucketFull(int bucket) const {
    if (bucket < 0 || bucket >= readableIndexSectors()) {
        throw ProgramError(sfmt("index sector %d lies outside the index of %d sectors", bucket, numIndexSectors()));
    }
    const SectorView sector = image_->getRawSector(platter_, bucket);
    for (int entry = firstEntryOfBucket(bucket); entry <= lastEntryOfBucket(bucket); ++entry) {
        if (slotBytes(sector, entrySlot(entry))[0] == ZarnIndex::kEmpty) return false;
    }
    return true;
}

void Catalog::setIndexType(int type) {
    if (type < 0 || type > 2) {
        out().line(sfmt("Attempting to set unknown disk index type %d", type));
        throw ProgramError(sfmt("unknown disk index type %d", type));
    }
    const SectorView old = image_->getRawSector(platter_, 0);
    Sector changed;
    std::copy(old.begin(), old.end(), changed.begin());
    changed[0] = static_cast<Byte>(type);
    image_->setRawSector(platter_, 0, changed);
}

void Catalog::convertIndex(bool newStyle) {
    requireCatalog();
    const int type = getIndexType();
    if (type == kTriByte) {
        out().line("Can't deal with tri-byte catalogs yet");
        return;
    }
    if ((type == kNewStyle) == newStyle) return;

    // Everything is read before the first sector changes, so a name that
    // lookup cannot reach leaves the platter as it was.
    if (const std::optional<ZarnFilename> lost = firstUnreachableName()) {
        throw std::runtime_error("index conversion: '" + lost->asStr() +
                                 "' is in the index but cannot be found by its name");
    }
    std::vector<std::array<Byte, 16>> records;
    for (const ZarnFilename& name : allFilenames()) records.push_back(getIndexEntryByName(name)->asBytes());

    const int sectors = readableIndexSectors();
    for (int s = 0; s < sectors; ++s) {
        Sector cleared{};
        if (s == 0) {
            setIndexType(newStyle ? kNewStyle : kOldStyle);
            const SectorView header = image_->getRawSector(platter_, 0);
            std::copy_n(header.begin(), kEntrySize, cleared.begin());
        }
        image_->setRawSector(platter_, s, cleared);
    }
    for (const auto& record : records) addIndexRecord(record);
}

std::optional<ZarnFilename> Catalog::firstUnreachableName() const {
    for (const ZarnFilename& name : allFilenames()) {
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
            if (isCollected(slot[0])) names.emplace_back(slot.subspan(8, 8));
        }
    }
    return names;
}

std::vector<ZarnFilename> Catalog::allFilenames() const {
    requireCatalog();
    std::vector<ZarnFilename> names;
    for (const ZarnFilename& name : collectedNames()) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::vector<ZarnFilename> Catalog::expandWildcards(const std::vector<std::string>& utf8Patterns) const {
    requireCatalog();
    const std::vector<ZarnFilename> collected = collectedNames();
    std::vector<ZarnFilename> result;
    const auto selected = [&](const ZarnFilename& name) {
        return std::find(result.begin(), result.end(), name) != result.end();
    };
    for (const std::string& pattern : utf8Patterns) {
        if (utf8Length(pattern) > 8) {
            out().line(sfmt("Filename \"%s\" is more than 8 characters; ignoring", pattern));
            continue;
        }
        // Catalog names are matched byte for byte; a character beyond ASCII
        // has no single byte to stand for.
        if (!isAscii(pattern)) {
            out().line(sfmt("Filename \"%s\" has characters outside 7-bit ASCII; ignoring", pattern));
            continue;
        }
        const ZarnFilename exact = ZarnFilename::fromBytes(pattern);
        if (std::find(collected.begin(), collected.end(), exact) != collected.end() && !selected(exact)) {
            result.push_back(exact);
            continue;
        }
        if (pattern.find_first_of("*?.") == std::string::npos) continue;
        for (const ZarnFilename& name : collected) {
            if (nameMatches(name, pattern) && !selected(name)) result.push_back(name);
        }
    }
    return result;
}

std::optional<CatalogFile> Catalog::getFile(const ZarnFilename& name) const {
    requireCatalog();
    CatalogFile file(*this, name);
    if (!file.isValid()) return std::nullopt;
    return file;
}
