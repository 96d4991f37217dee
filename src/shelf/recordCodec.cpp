/*
 * Turns records, listings, statement fingerprints, renderings and program lists into byte strings
 * for the cache, and back again. Writer appends the magic and the analysis version, then zigzag
 * varints, length-prefixed texts and raw eight-byte fingerprints, and finish appends a checksum.
 * Reader checks the magic, the checksum and the version before handing out fields. Every read
 * throws Malformed when the bytes run out or a value is out of range. decoded turns Malformed into
 * none and also demands that nothing is left over, so each decode function must read its fields in
 * exactly the order its encode function wrote them.
 */
#include "shelf/recordCodec.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <utility>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// Each stored form starts with its magic and the analysis version and ends
// with a checksum of everything before it: the low 32 bits of its XXH3-64,
// which catches a torn or damaged file as a CRC does at a tenth of the cost.
// (The first forms, "ZSR1" and "ZSL1", ended with a CRC-32; a cache that
// holds them is read as holding nothing, and filled again.)
constexpr std::string_view kRecordMagic = "ZSR2";
constexpr std::string_view kListingsMagic = "ZSL2";
constexpr std::string_view kStatementsMagic = "ZSS1";
constexpr std::string_view kRenderingMagic = "ZSO1";
constexpr std::string_view kProgramsMagic = "ZSP2";

std::uint32_t checksum(std::string_view bytes) {
    return static_cast<std::uint32_t>(XXH3_64bits(bytes.data(), bytes.size()));
}

class Writer {
public:
    // The version goes right after the magic, so the checksum covers it and it is checked before
    // any field is read.
    explicit Writer(std::string_view magic) : bytes_(magic) { number(kAnalysisVersion); }

    void number(std::int64_t value) {
        // Zigzag, then 7 bits a byte.
        auto bits = (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
        // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, which keeps small negatives short. 300 becomes
        // 600, written as 0xD8 then 0x04; the high bit of a byte marks that more bytes follow.
        while (bits >= 0x80) {
            bytes_ += static_cast<char>((bits & 0x7F) | 0x80);
            bits >>= 7;
        }
        bytes_ += static_cast<char>(bits);
    }
    // The length comes first, so a text may hold any bytes, zeros and line breaks included.
    void text(std::string_view value) {
        number(static_cast<std::int64_t>(value.size()));
        bytes_ += value;
    }
    void optionalText(const std::optional<std::string>& value) {
        // A 0 or 1 flag, then the value only when present; Reader::flag refuses any other number.
        number(value ? 1 : 0);
        if (value) text(*value);
    }
    void optionalNumber(const std::optional<int>& value) {
        number(value ? 1 : 0);
        if (value) number(*value);
    }
    void lines(const std::vector<std::string>& values) {
        number(static_cast<std::int64_t>(values.size()));
        for (const std::string& value : values) text(value);
    }
    // Eight bytes each, least significant first: fingerprints use every bit.
    void fingerprints(std::span<const std::uint64_t> values) {
        number(static_cast<std::int64_t>(values.size()));
        for (std::uint64_t value : values) {
            for (int shift = 0; shift < 64; shift += 8) bytes_ += static_cast<char>((value >> shift) & 0xFF);
        }
    }

    std::string finish() {
        const std::uint32_t sum = checksum(bytes_);
        // The sum is written most significant byte first and covers the magic, the version and
        // every field.
        for (int shift = 24; shift >= 0; shift -= 8) bytes_ += static_cast<char>((sum >> shift) & 0xFF);
        return std::move(bytes_);
    }

private:
    std::string bytes_;
};

// Thrown only from Reader and from the read functions passed to decoded, and caught there, so a
// bad entry comes out as none.
struct Malformed : std::runtime_error {
    Malformed() : std::runtime_error("malformed") {}
};

class Reader {
public:
    // Checks the magic, the version and the checksum; throws Malformed.
    Reader(std::string_view bytes, std::string_view magic) {
        // Too short to hold the magic and the checksum, or another kind of entry: refused before
        // anything is hashed.
        if (bytes.size() < magic.size() + 4 || !bytes.starts_with(magic)) throw Malformed();
        const std::string_view body = bytes.substr(0, bytes.size() - 4);
        std::uint32_t stored = 0;
        // Rebuilds the stored sum from the last four bytes, in the order finish wrote them.
        for (std::size_t i = body.size(); i < bytes.size(); ++i) stored = (stored << 8) | static_cast<Byte>(bytes[i]);
        if (checksum(body) != stored) throw Malformed();
        // rest_ skips the magic, so the version is the first number read.
        rest_ = body.substr(magic.size());
        if (number() != kAnalysisVersion) throw Malformed();
    }

    std::int64_t number() {
        std::uint64_t bits = 0;
        for (int shift = 0;; shift += 7) {
            // Ten bytes carry shifts 0 to 63. An eleventh byte is refused, and so is input that
            // ends while the high bit still asks for more.
            if (rest_.empty() || shift > 63) throw Malformed();
            const auto byte = static_cast<Byte>(rest_.front());
            rest_.remove_prefix(1);
            bits |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) break;
        }
        // Undoes the zigzag: 1 gives -1, 2 gives 1, and 600 gives 300.
        return static_cast<std::int64_t>(bits >> 1) ^ -static_cast<std::int64_t>(bits & 1);
    }
    int smallNumber() {
        const std::int64_t value = number();
        if (value < INT32_MIN || value > INT32_MAX) throw Malformed();
        return static_cast<int>(value);
    }
    std::size_t count() {
        const std::int64_t value = number();
        // Each element read after a count takes at least one byte, so a count above the bytes left
        // is damage. This check keeps a damaged count from sizing a huge vector.
        if (value < 0 || static_cast<std::uint64_t>(value) > rest_.size()) throw Malformed();
        return static_cast<std::size_t>(value);
    }
    bool flag() {
        const std::int64_t value = number();
        if (value != 0 && value != 1) throw Malformed();
        return value == 1;
    }
    std::string text() {
        const std::size_t size = count();
        // count has already bounded size by the bytes left, so substr and remove_prefix stay
        // inside rest_.
        std::string value(rest_.substr(0, size));
        rest_.remove_prefix(size);
        return value;
    }
    std::optional<std::string> optionalText() { return flag() ? std::optional<std::string>(text()) : std::nullopt; }
    std::optional<int> optionalNumber() { return flag() ? std::optional<int>(smallNumber()) : std::nullopt; }
    std::vector<std::string> lines() {
        std::vector<std::string> values(count());
        for (std::string& value : values) value = text();
        return values;
    }
    std::vector<std::uint64_t> fingerprints() {
        const std::size_t size = count();
        // Every fingerprint takes eight bytes, a tighter bound than count's one byte each.
        if (size > rest_.size() / 8) throw Malformed();
        // Each taken as it is read: a list made first would be written twice.
        std::vector<std::uint64_t> values;
        values.reserve(size);
        for (std::size_t i = 0; i < size; ++i) {
            std::uint64_t value = 0;
            // On a little-endian machine the stored order is the native one, so one copy gives the
            // value that the byte loop would build.
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&value, rest_.data() + 8 * i, 8);
            } else {
                for (int shift = 0; shift < 64; shift += 8) {
                    value |= std::uint64_t{static_cast<Byte>(rest_[8 * i + shift / 8])} << shift;
                }
            }
            values.push_back(value);
        }
        rest_.remove_prefix(size * 8);
        return values;
    }
    void requireEnd() const {
        // Leftover bytes mean the layout read is not the one written, so the entry is refused.
        if (!rest_.empty()) throw Malformed();
    }

private:
    std::string_view rest_;
};

// What `read` makes of a whole, undamaged entry of `magic`, read to its end;
// none for any other bytes.
template <typename Read>
auto decoded(std::string_view bytes, std::string_view magic, Read read)
    -> std::optional<decltype(read(std::declval<Reader&>()))> {
    // Only Malformed becomes none; any other exception, such as a failed allocation, reaches the
    // caller.
    try {
        Reader in(bytes, magic);
        auto value = read(in);
        in.requireEnd();
        return value;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

}  // namespace

// decodeRecord reads the fields back one for one, in this order. Adding, removing or moving a
// field here needs the same change there and a new magic or analysis version; otherwise old
// entries pass the checksum and are misread.
std::string encodeRecord(const ImageRecord& record) {
    Writer out(kRecordMagic);
    const ImageFacts& image = record.image;
    out.number(static_cast<std::int64_t>(image.bytes));
    out.text(image.sha256);
    out.optionalText(image.error);
    out.number(image.platters);
    out.number(image.sectorsPerPlatter);
    out.text(image.media);
    out.text(image.label);
    // A bool goes through number as 0 or 1 and is read back by flag.
    out.number(image.writeProtected);
    out.number(static_cast<std::int64_t>(record.platters.size()));
    for (const PlatterFacts& platter : record.platters) {
        out.number(platter.platter);
        out.number(platter.catalog);
        out.text(platter.index);
        out.number(platter.indexSectors);
        out.number(platter.currentEnd);
        out.number(platter.endOfArea);
        out.optionalNumber(platter.files);
        out.optionalNumber(platter.freeSectors);
        out.number(platter.problems);
        out.lines(platter.messages);
    }
    out.number(static_cast<std::int64_t>(record.files.size()));
    for (const FileFacts& file : record.files) {
        out.number(file.platter);
        out.text(file.name);
        // The raw name bytes are stored as a text of their own, beside the decoded name.
        out.text(std::string_view(reinterpret_cast<const char*>(file.nameBytes.data()), file.nameBytes.size()));
        out.text(file.type);
        out.text(file.state);
        out.text(file.format);
        out.number(file.start);
        out.number(file.end);
        out.number(file.used);
        out.number(file.free);
        out.number(file.problems);
        out.lines(file.messages);
        out.optionalText(file.sha256);
        out.optionalText(file.textSha256);
        out.optionalNumber(file.lines);
        out.optionalText(file.normalizedSha256);
    }
    return out.finish();
}

std::optional<ImageRecord> decodeRecord(std::string_view bytes) {
    return decoded(bytes, kRecordMagic, [](Reader& in) {
        ImageRecord record;
        ImageFacts& image = record.image;
        // The byte count was written as a signed number; casting back restores values of 2^63 and
        // above bit for bit.
        image.bytes = static_cast<std::uint64_t>(in.number());
        image.sha256 = in.text();
        image.error = in.optionalText();
        image.platters = in.smallNumber();
        image.sectorsPerPlatter = in.smallNumber();
        image.media = in.text();
        image.label = in.text();
        image.writeProtected = in.flag();
        // Sized from a checked count, then each element is filled in place in the order written.
        record.platters.resize(in.count());
        for (PlatterFacts& platter : record.platters) {
            platter.platter = in.smallNumber();
            platter.catalog = in.flag();
            platter.index = in.text();
            platter.indexSectors = in.smallNumber();
            platter.currentEnd = in.smallNumber();
            platter.endOfArea = in.smallNumber();
            platter.files = in.optionalNumber();
            platter.freeSectors = in.optionalNumber();
            platter.problems = in.flag();
            platter.messages = in.lines();
        }
        record.files.resize(in.count());
        for (FileFacts& file : record.files) {
            file.platter = in.smallNumber();
            file.name = in.text();
            const std::string nameBytes = in.text();
            // The stored bytes must be exactly as long as the field they are copied into, so
            // memcpy never writes past it.
            if (nameBytes.size() != file.nameBytes.size()) throw Malformed();
            std::memcpy(file.nameBytes.data(), nameBytes.data(), nameBytes.size());
            file.type = in.text();
            file.state = in.text();
            file.format = in.text();
            file.start = in.smallNumber();
            file.end = in.smallNumber();
            file.used = in.smallNumber();
            file.free = in.smallNumber();
            file.problems = in.flag();
            file.messages = in.lines();
            file.sha256 = in.optionalText();
            file.textSha256 = in.optionalText();
            file.lines = in.optionalNumber();
            file.normalizedSha256 = in.optionalText();
        }
        // statements stay empty here; decodeStatements fills them from their own entry.
        return record;
    });
}

std::string encodeRendering(const StoredRendering& rendering) {
    Writer out(kRenderingMagic);
    out.number(rendering.problems ? 1 : 0);
    out.optionalText(rendering.error);
    out.text(rendering.text);
    return out.finish();
}

std::optional<StoredRendering> decodeRendering(std::string_view bytes) {
    return decoded(bytes, kRenderingMagic, [](Reader& in) {
        StoredRendering rendering;
        rendering.problems = in.flag();
        rendering.error = in.optionalText();
        rendering.text = in.text();
        return rendering;
    });
}

std::string encodeListings(const FileListings& listings) {
    Writer out(kListingsMagic);
    out.number(static_cast<std::int64_t>(listings.size()));
    for (const auto& listing : listings) {
        // Each file keeps its slot even without a listing: a 0 or 1 flag comes first, and the
        // lines follow only after a 1.
        out.number(listing ? 1 : 0);
        if (listing) out.lines(*listing);
    }
    return out.finish();
}

std::optional<FileListings> decodeListings(std::string_view bytes) {
    return decoded(bytes, kListingsMagic, [](Reader& in) {
        FileListings listings(in.count());
        for (auto& listing : listings) {
            if (in.flag()) listing = in.lines();
        }
        return listings;
    });
}

std::string encodeStatements(const ImageRecord& record) {
    Writer out(kStatementsMagic);
    out.number(static_cast<std::int64_t>(record.files.size()));
    for (const FileFacts& file : record.files) out.fingerprints(file.statements);
    return out.finish();
}

// The lists are built apart and moved into record only after decoded has accepted the whole entry;
// this is what leaves record untouched on refusal.
bool decodeStatements(std::string_view bytes, ImageRecord& record) {
    std::optional<std::vector<std::vector<std::uint64_t>>> statements =
        decoded(bytes, kStatementsMagic, [&](Reader& in) {
            // Fingerprints of another number of files are another record's.
            if (in.count() != record.files.size()) throw Malformed();
            std::vector<std::vector<std::uint64_t>> lists(record.files.size());
            for (auto& list : lists) list = in.fingerprints();
            return lists;
        });
    if (!statements) return false;
    for (std::size_t i = 0; i < statements->size(); ++i) record.files[i].statements = std::move((*statements)[i]);
    return true;
}

// Each entry's statements says how many of the shared fingerprints belong to it, in program order.
// Example: programs of 3 and 5 statements own fingerprints 0 to 2 and 3 to 7.
std::string encodePrograms(const ImagePrograms& image) {
    Writer out(kProgramsMagic);
    out.number(static_cast<std::int64_t>(image.programs.size()));
    for (const ProgramEntry& program : image.programs) {
        out.number(static_cast<std::int64_t>(program.file));
        out.number(program.platter);
        out.text(program.name);
        out.number(static_cast<std::int64_t>(program.statements));
    }
    out.fingerprints(image.fingerprints);
    return out.finish();
}

std::optional<ImagePrograms> decodePrograms(std::string_view bytes) {
    return decoded(bytes, kProgramsMagic, [](Reader& in) {
        ImagePrograms image;
        image.programs.resize(in.count());
        std::size_t statements = 0;
        for (ProgramEntry& program : image.programs) {
            const int file = in.smallNumber();
            // The file position was written as a signed number; a negative one cannot be a
            // position and is refused.
            if (file < 0) throw Malformed();
            program.file = static_cast<std::size_t>(file);
            program.platter = in.smallNumber();
            program.name = in.text();
            program.statements = in.count();
            statements += program.statements;
        }
        image.fingerprints = in.fingerprints();
        // The counts summed above must match, or entries would claim fingerprints that are not
        // there or leave some with no owner.
        if (image.fingerprints.size() != statements) throw Malformed();
        return image;
    });
}
