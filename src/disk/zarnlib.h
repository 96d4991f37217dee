// Module zarnlib: the disk image, its catalogs and the byte and name helpers.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "disk/zarnTypes.h"

// A request that cannot be met (a sector address outside the image, an index
// type outside 0 to 2, an index entry outside the index). Its description
// says which request, for the report of a command that fails unexpectedly;
// `report` holds the lines that tell the user of it where it arose, if any.
class ProgramError : public std::runtime_error {
public:
    explicit ProgramError(const std::string& description, std::vector<std::string> report = {})
        : std::runtime_error(description), report_(std::move(report)) {}
    const std::vector<std::string>& report() const { return report_; }

private:
    std::vector<std::string> report_;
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
