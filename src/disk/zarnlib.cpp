/*
 * Converts big-endian 2- and 3-byte unsigned fields to and from unsigned integers; the readers
 * throw for a span of any other length, and the writers keep only the value's low 16 or 24 bits.
 */
#include "disk/zarnlib.h"

#include <stdexcept>

unsigned bytes2toInt(std::span<const Byte> bytes) {
    if (bytes.size() != 2) throw std::invalid_argument("bytes2toInt needs exactly 2 bytes");
    return 256u * bytes[0] + bytes[1];
}

unsigned bytes3toInt(std::span<const Byte> bytes) {
    if (bytes.size() != 3) throw std::invalid_argument("bytes3toInt needs exactly 3 bytes");
    return 65536u * bytes[0] + 256u * bytes[1] + bytes[2];
}

std::array<Byte, 2> intToBytes2(unsigned value) {
    return {static_cast<Byte>((value / 256) % 256), static_cast<Byte>(value % 256)};
}

std::array<Byte, 3> intToBytes3(unsigned value) {
    return {static_cast<Byte>((value / 65536) % 256), static_cast<Byte>((value / 256) % 256),
            static_cast<Byte>(value % 256)};
}
