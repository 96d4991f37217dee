// Module zarnHandler_data: DATASAVE data files, values grouped into logical
// records of one or more sectors and closed by an end-of-data marker sector.
#pragma once

#include <string>
#include <vector>

#include "handlers/zarnHandler_base.h"

class ZarnHandler_data : public ZarnHandler_base {
public:
    std::string name() const override { return "data"; }
    std::string nameLong() const override { return "Wang BASIC and BASIC-2 data files"; }

    CheckStatus checkBlocks(const SectorList& blocks, Options& opts) override;
    BlockListing listOneBlock(SectorView blk, const Options& opts) override;
    // Lists value by value, each logical record under its own heading.
    std::vector<std::string> listBlocks(const SectorList& blocks, const Options& opts) override;

    // Records at most one error about the values of one sector.
    void checkDataRecord(long sec, SectorView blk);
};

// True when an 8-byte floating-point value holds BCD digits only: its low
// exponent digit, its mantissa and its high exponent digit.
bool validDataNumber(std::span<const Byte, 8> value);
// The text of one 8-byte BCD floating-point value, e.g. " 1.500000000000+00".
std::string dataNumberText(std::span<const Byte, 8> value);
