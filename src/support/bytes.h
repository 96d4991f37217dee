// The byte, the unit of everything read from or written to a file.
#pragma once

#include <cstdint>

using Byte = std::uint8_t;
