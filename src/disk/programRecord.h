// The bytes that shape a tokenized BASIC program record: control bytes,
// terminators, and the bytes that mark lines, remarks and image statements.
#pragma once

#include "disk/zarnTypes.h"

// Control-byte bits.
inline constexpr Byte kDataBit = 0x80;
inline constexpr Byte kHeaderBit = 0x40;
inline constexpr Byte kTrailerBit = 0x20;
inline constexpr Byte kFlagBit = 0x10;

inline constexpr Byte kHeaderControl = 0x40;
inline constexpr Byte kBodyControl = 0x00;
inline constexpr Byte kTrailerControl = 0x20;
inline constexpr Byte kBodyTerminator = 0xFD;
inline constexpr Byte kTrailerTerminator = 0xFE;
inline constexpr Byte kLineNumberToken = 0xFF;
inline constexpr Byte kEndOfLine = 0x0D;  // followed by two 0x00 bytes
inline constexpr Byte kRemToken = 0xA2;
inline constexpr Byte kImageToken = 0xD8;

// Decimal value of the packed BCD line number after a line-number token;
// nibbles above 9 count with their value.
inline int lineNumberValue(Byte high, Byte low) {
    return 1000 * (high >> 4) + 100 * (high & 0x0F) + 10 * (low >> 4) + (low & 0x0F);
}
