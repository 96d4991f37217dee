// The program's one list of file-content handlers, in a fixed order that callers
// rely on: 0 the BASIC program handler, 1 the EDIT handler, 2 the data handler.
// The EDIT handler comes before the data handler because every EDIT sector is
// also a well-formed data record.
#pragma once

#include <array>

#include "handlers/zarnHandler_base.h"

inline constexpr std::size_t kBasicHandler = 0;
inline constexpr std::size_t kEditHandler = 1;
inline constexpr std::size_t kDataHandler = 2;

class ZarnHandler_data;

// Created on first use and kept for the whole run.
const std::array<ZarnHandler_base*, 3>& handlers();
// The data handler of the list, for the check of one record's values that
// only it has.
ZarnHandler_data& dataHandler();
