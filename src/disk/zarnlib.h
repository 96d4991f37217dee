// Module zarnlib: the disk image, its catalogs and the byte and name helpers.
#pragma once

#include <array>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "disk/zarnTypes.h"

// A request that cannot be met (a sector address outside the image, an index
// type outside 0 to 2, an index entry outside the index).
class ProgramError : public std::exception {
public:
    ProgramError() = default;
    explicit ProgramError(std::string value) : value_(std::move(value)) {}
    // The printable representation of the value, "None" when there is none.
    const char* what() const noexcept override;
    const std::optional<std::string>& value() const { return value_; }

private:
    std::optional<std::string> value_;
    mutable std::string text_;
};

// Big-endian conversions of 2- and 3-byte unsigned numbers. A span of another
// length is a programming error (std::invalid_argument).
unsigned bytes2toInt(std::span<const Byte> bytes);
unsigned bytes3toInt(std::span<const Byte> bytes);
std::array<Byte, 2> intToBytes2(unsigned value);
std::array<Byte, 3> intToBytes3(unsigned value);

#include "disk/Catalog.h"
#include "disk/ZarnFilename.h"
#include "disk/ZarnIndex.h"
#include "disk/CatalogFile.h"
#include "disk/ZarnDisk.h"
