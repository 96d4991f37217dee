/*
 * Turns fuzz input bytes into two disk image files plus command settings, and builds such input
 * back from image builders. decode reads the fields in a fixed order through InputReader, which
 * yields zero past the end, so any byte string decodes. It lays a header from scratch and copies
 * it as the first image, then writes every chunk into the second image and the first sharedChunks
 * chunks into the first as well. encodeFuzzImage writes the same fields in the same order, sending
 * the first image as its runs of non-zero sectors and the second as the runs where it differs from
 * the first.
 */
#include "fuzz/FuzzImage.h"

#include <algorithm>
#include <stdexcept>

#include "support/textutil.h"

namespace {

// The header takes the first 256 bytes of the file, and the label fills it from offset 16 to its
// end, since 16 + 240 = 256.
constexpr std::size_t kHeaderSize = 256;
constexpr std::size_t kLabelOffset = 16;
constexpr std::size_t kLabelSize = 240;
// rangeLast is stored as an offset, rangeFirst - 2 + (byte % 20), so it lies anywhere from 2
// before rangeFirst to 17 after it.
constexpr int kRangeBackwards = 2;
constexpr int kRangeSpread = 20;

// Reads the input front to back; past its end every byte is zero.
class InputReader {
public:
    explicit InputReader(std::span<const std::uint8_t> input) : input_(input) {}
    bool atEnd() const { return pos_ >= input_.size(); }
    Byte byte() { return atEnd() ? 0 : input_[pos_++]; }
    int twoBytes() {
        // The high byte is read in its own statement so that it is taken before the low one,
        // because the order of two calls within one expression is not fixed. Bytes 0x01, 0x02 give
        // 258.
        const int high = byte();
        return 256 * high + byte();
    }
    // Up to `count` bytes, fewer where the input ends.
    std::span<const std::uint8_t> bytes(std::size_t count) {
        const std::size_t start = std::min(pos_, input_.size());
        const std::size_t taken = std::min(count, input_.size() - start);
        pos_ = start + taken;
        return input_.subspan(start, taken);
    }

private:
    std::span<const std::uint8_t> input_;
    std::size_t pos_ = 0;
};

// Words as typed text: each byte is its Latin-1 character, in UTF-8.
std::vector<std::string> splitWords(std::span<const std::uint8_t> text) {
    std::vector<std::string> words;
    std::string word;
    // Runs of blanks, and blanks at either end, give no empty word. Each byte is converted alone,
    // so 0xE9 becomes the two UTF-8 bytes of U+00E9.
    for (std::uint8_t c : text) {
        if (c == ' ') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += latin1ToUtf8(std::span<const Byte>(&c, 1));
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

void putTwoBytes(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// One chunk per run of sectors that `wanted` selects, with the run's bytes
// (with `trimZeros`, up to its last non-zero byte).
std::vector<std::uint8_t> chunksOf(const ImageBuilder& image, const auto& wanted, bool trimZeros, int& count) {
    std::vector<std::uint8_t> out;
    const std::vector<Byte>& bytes = image.image();
    const int sectors = image.sectorsPerPlatter();
    for (int platter = 0; platter < image.platters(); ++platter) {
        int sector = 0;
        // Runs stop at the end of each platter, to match decode, which cuts a chunk at its
        // platter's end.
        while (sector < sectors) {
            if (!wanted(platter, sector)) {
                ++sector;
                continue;
            }
            int end = sector;
            while (end < sectors && wanted(platter, end)) ++end;
            const std::size_t from = kHeaderSize + kSectorSize * (static_cast<std::size_t>(platter) * sectors + sector);
            // Trimming keeps the input short: decode starts from zeroed sectors, so trailing zeros
            // need not be sent.
            std::size_t to = from + kSectorSize * static_cast<std::size_t>(end - sector);
            while (trimZeros && to > from && bytes[to - 1] == 0) --to;
            if (to - from > 0xFFFF) throw std::length_error("a run of sectors too long for one chunk");
            // The platter goes in bits 14-15 and the sector in bits 0-13, so platter 1, sector 5
            // gives 0x4005.
            putTwoBytes(out, (platter << 14) | sector);
            putTwoBytes(out, static_cast<int>(to - from));
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(to));
            ++count;
            sector = end;
        }
    }
    return out;
}

}  // namespace

FuzzImage FuzzImage::decode(std::span<const std::uint8_t> input) {
    InputReader in(input);
    FuzzImage image;
    const Byte shape = in.byte();
    // The low two bits 0, 1 and 2 give 1, 2 and 3 platters, and 3 wraps to 1.
    image.platters = 1 + (shape & 3) % 3;
    image.html = (shape & 0x04) != 0;
    image.defaultPlatter = ((shape >> 3) & 3) % image.platters;
    image.convertIndex = (shape & 0x20) != 0;
    image.sectors = in.twoBytes() % (kMaxSectors + 1);
    const Byte media = in.byte();
    const Byte writeProtect = in.byte();
    const int sharedChunks = in.byte();
    // Taken modulo sectors + 3, the first range sector can lie up to two past the platter's last
    // sector. With 0 sectors it is 0 to 2.
    image.rangeFirst = in.twoBytes() % (image.sectors + 3);
    image.rangeLast = image.rangeFirst - kRangeBackwards + in.byte() % kRangeSpread;
    // The length byte allows up to 255 label bytes, but only the first 240 fit the header field.
    const std::span<const std::uint8_t> label = in.bytes(in.byte());
    image.words = splitWords(in.bytes(in.byte()));

    std::vector<Byte> file(kHeaderSize + kSectorSize * static_cast<std::size_t>(image.platters) * image.sectors, 0);
    const Byte magic[] = {'W', 'A', 'N', 'G', 0};
    std::copy(std::begin(magic), std::end(magic), file.begin());
    file[7] = writeProtect;
    // The header stores the sector count little-endian, although the input gives it big-endian.
    file[8] = static_cast<Byte>(image.sectors & 0xFF);
    file[9] = static_cast<Byte>(image.sectors >> 8);
    file[10] = media;
    file[11] = static_cast<Byte>(image.platters - 1);
    std::fill(file.begin() + kLabelOffset, file.begin() + kHeaderSize, ' ');
    std::copy(label.begin(), label.begin() + static_cast<std::ptrdiff_t>(std::min(label.size(), kLabelSize)),
              file.begin() + kLabelOffset);

    // At this point the first image is the header alone. It gains only the shared chunks, while
    // the second image takes every chunk.
    image.first = file;
    for (int chunk = 0; !in.atEnd(); ++chunk) {
        const int address = in.twoBytes();
        const std::span<const std::uint8_t> data = in.bytes(static_cast<std::size_t>(in.twoBytes()));
        // The chunk's address and bytes have already been consumed, so later chunks stay aligned.
        // Skipping here also avoids the modulo by zero sectors below.
        if (image.sectors == 0) continue;
        // Out-of-range addresses are folded. With 2 platters and 100 sectors, 0xC005 becomes
        // platter 3 % 2 = 1 and sector 5 % 100 = 5.
        const int platter = (address >> 14) % image.platters;
        const int sector = (address & 0x3FFF) % image.sectors;
        const std::size_t from =
            kHeaderSize + kSectorSize * (static_cast<std::size_t>(platter) * image.sectors + sector);
        const std::size_t platterEnd =
            kHeaderSize + kSectorSize * (static_cast<std::size_t>(platter + 1) * image.sectors);
        const std::size_t length = std::min(data.size(), platterEnd - from);
        if (chunk < sharedChunks) {
            std::copy_n(data.begin(), length, image.first.begin() + static_cast<std::ptrdiff_t>(from));
        }
        std::copy_n(data.begin(), length, file.begin() + static_cast<std::ptrdiff_t>(from));
    }
    image.second = std::move(file);
    return image;
}

std::vector<std::uint8_t> encodeFuzzImage(const ImageBuilder& first, const FuzzSettings& settings,
                                          const ImageBuilder* second) {
    const int platters = first.platters();
    const int sectors = first.sectorsPerPlatter();
    // These are the limits that decode can reproduce: 1 to 3 platters, at most 512 sectors, and
    // word text whose length fits its one length byte.
    if (platters < 1 || platters > 3 || sectors > FuzzImage::kMaxSectors || settings.words.size() > 255) {
        throw std::invalid_argument("the image or its settings do not fit the fuzz input");
    }
    if (second && (second->platters() != platters || second->sectorsPerPlatter() != sectors)) {
        throw std::invalid_argument("both images must have the same platters and sectors");
    }
    const std::vector<Byte>& header = first.image();
    std::vector<std::uint8_t> out;
    out.push_back(static_cast<std::uint8_t>((platters - 1) | (settings.html ? 0x04 : 0) |
                                            (settings.defaultPlatter << 3) | (settings.convertIndex ? 0x20 : 0)));
    putTwoBytes(out, sectors);
    // Media type and write-protect are taken from the first image's header. decode rebuilds every
    // other header byte from the geometry and the label.
    out.push_back(header[10]);
    out.push_back(header[7]);

    auto sectorBytes = [sectors](const ImageBuilder& image, int platter, int sector) {
        return image.image().begin() +
               static_cast<std::ptrdiff_t>(kHeaderSize +
                                           kSectorSize * (static_cast<std::size_t>(platter) * sectors + sector));
    };
    // Both chunk lists are built before the rest of the output, because the shared count must be
    // written ahead of the range and label fields.
    int shared = 0;
    const std::vector<std::uint8_t> firstChunks = chunksOf(
        first,
        [&](int platter, int sector) {
            const auto at = sectorBytes(first, platter, sector);
            return std::any_of(at, at + kSectorSize, [](Byte b) { return b != 0; });
        },
        true, shared);
    int changed = 0;
    // The second image is sent as the runs that differ from the first, untrimmed, because its
    // trailing zeros must overwrite the first's bytes. Without a second image there are no such
    // runs, and decode yields two equal images.
    const std::vector<std::uint8_t> secondChunks =
        second ? chunksOf(
                     *second,
                     [&](int platter, int sector) {
                         return !std::equal(sectorBytes(first, platter, sector),
                                            sectorBytes(first, platter, sector) + kSectorSize,
                                            sectorBytes(*second, platter, sector));
                     },
                     false, changed)
               : std::vector<std::uint8_t>{};
    // Every chunk of the first image counts as shared, so decode writes it into both images. The
    // changed runs come after it and reach only the second.
    if (shared > 255) throw std::length_error("too many runs of sectors in the first image");
    out.push_back(static_cast<std::uint8_t>(shared));
    // For example, rangeFirst 10 with rangeLast 8 gives spread 0, and rangeLast 27 gives 19.
    // decode adds the spread back to rangeFirst - 2.
    const int spread = settings.rangeLast - settings.rangeFirst + kRangeBackwards;
    if (spread < 0 || spread >= kRangeSpread) throw std::invalid_argument("the range is too long for the fuzz input");
    putTwoBytes(out, settings.rangeFirst);
    out.push_back(static_cast<std::uint8_t>(spread));

    // Trailing blanks are dropped because decode refills the label field with blanks before
    // copying the label in.
    std::size_t labelEnd = kLabelOffset + kLabelSize;
    while (labelEnd > kLabelOffset && header[labelEnd - 1] == ' ') --labelEnd;
    out.push_back(static_cast<std::uint8_t>(labelEnd - kLabelOffset));
    out.insert(out.end(), header.begin() + kLabelOffset, header.begin() + static_cast<std::ptrdiff_t>(labelEnd));
    out.push_back(static_cast<std::uint8_t>(settings.words.size()));
    out.insert(out.end(), settings.words.begin(), settings.words.end());
    out.insert(out.end(), firstChunks.begin(), firstChunks.end());
    out.insert(out.end(), secondChunks.begin(), secondChunks.end());
    return out;
}
