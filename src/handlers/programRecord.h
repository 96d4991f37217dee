// The bytes that shape a tokenized BASIC program record: control bytes,
// terminators, and the bytes that mark lines, remarks and image statements.
#pragma once

#include "disk/zarnTypes.h"

inline constexpr Byte kHeaderControl = 0x40;
inline constexpr Byte kBodyControl = 0x00;
inline constexpr Byte kTrailerControl = 0x20;
inline constexpr Byte kBodyTerminator = 0xFD;
inline constexpr Byte kTrailerTerminator = 0xFE;
inline constexpr Byte kLineNumberToken = 0xFF;
inline constexpr Byte kEndOfLine = 0x0D;  // followed by two 0x00 bytes
inline constexpr Byte kRemToken = 0xA2;
inline constexpr Byte kImageToken = 0xD8;
