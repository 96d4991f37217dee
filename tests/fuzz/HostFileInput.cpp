/*
 * Decodes a host-file fuzz input into its put choices, catalog name and file bytes, and encodes
 * such an input back in the same layout.
 */
#include "fuzz/HostFileInput.h"

#include <stdexcept>

namespace {

constexpr std::size_t kMaxName = 8;
constexpr FileKind kKinds[] = {FileKind::program, FileKind::data, FileKind::edit, FileKind::raw};

}  // namespace

HostFileInput HostFileInput::decode(std::span<const std::uint8_t> input) {
    HostFileInput decoded;
    // Empty input acts as option byte 0: a program file, new index style, no raw catalog type, and
    // not Latin-1.
    const std::uint8_t options = input.empty() ? 0 : input[0];
    decoded.kind = kKinds[options & 0x03];
    decoded.oldIndex = (options & 0x04) != 0;
    // The values 0 and 3 leave rawAs empty.
    const int as = (options >> 3) & 0x03;
    if (as == 1) decoded.rawAs = FileType::Program;
    if (as == 2) decoded.rawAs = FileType::Data;
    decoded.latin1 = (options & 0x20) != 0;
    std::size_t at = 1;
    if (at < input.size()) {
        // The requested length is cut to the bytes that remain, and a length of 0 keeps the
        // default name FUZZ.
        const std::size_t asked = input[at++] % (kMaxName + 1);
        const std::size_t length = std::min(asked, input.size() - at);
        if (length > 0) decoded.name.assign(input.begin() + at, input.begin() + at + length);
        at += length;
    }
    if (at < input.size()) decoded.bytes.assign(input.begin() + at, input.end());
    return decoded;
}

std::vector<std::uint8_t> HostFileInput::encode() const {
    // A 9-byte name would wrap to length 0 under decode's modulo 9, and an empty name would come
    // back as FUZZ.
    if (name.empty() || name.size() > kMaxName) throw std::invalid_argument("a host-file input's name has 1 to 8 bytes");
    std::uint8_t options = 0;
    for (std::uint8_t k = 0; k < 4; ++k) {
        if (kKinds[k] == kind) options = k;
    }
    if (oldIndex) options |= 0x04;
    if (rawAs) options |= *rawAs == FileType::Program ? 0x08 : 0x10;
    if (latin1) options |= 0x20;
    // FUZZ is sent as length 0, which decode turns back into FUZZ.
    std::vector<std::uint8_t> input = {options, static_cast<std::uint8_t>(name == "FUZZ" ? 0 : name.size())};
    if (name != "FUZZ") input.insert(input.end(), name.begin(), name.end());
    input.insert(input.end(), bytes.begin(), bytes.end());
    return input;
}
