// Data files as CSV text (RFC 4180) and back: one row per logical record, one
// cell per value. A quoted cell is a string; an unquoted cell that reads as a
// decimal number is a number in the 8-byte BCD form, any other unquoted cell a
// string. Written CSV quotes every string and no number, and writes numbers
// with all their digits, so that reading it back gives the same values.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "compose/SectorRun.h"

// A cell or row that cannot become a data value: `row` and `column` are
// 1-based places in the CSV text (column 0 when the whole row is meant).
class CsvValueError : public std::invalid_argument {
public:
    CsvValueError(const std::string& reason, std::size_t row, std::size_t column)
        : std::invalid_argument(reason), row_(row), column_(column) {}
    std::size_t row() const { return row_; }
    std::size_t column() const { return column_; }

private:
    std::size_t row_;
    std::size_t column_;
};

// A data file whose values CSV cannot carry exactly (a damaged digit, a value
// of a form that reading the CSV would not give back, a record without values).
class CsvExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The longest string value written: SOV 0x80 + n with n up to 123, since the
// lister ends a sector's values at 0xFC.
inline constexpr std::size_t kMaxDataString = 123;

// The content sectors of a data file from UTF-8 CSV text: a row per logical
// record (records longer than a sector span sectors), then the end-of-data
// marker. Rows ended by LF or CRLF; blank lines are skipped; a leading UTF-8
// byte-order mark is ignored.
std::vector<Sector> dataFileFromCsv(std::string_view csv);

// The CSV text (UTF-8, rows ended by LF) of a data file's content sectors, up
// to its end-of-data marker. `firstSector` numbers the sectors in messages.
std::string csvFromDataFile(const SectorList& sectors, long firstSector);

// The shortest decimal text that gives back exactly these 8 BCD bytes ("101",
// "-0.25", "1.5E-12"), or none when no text does (a damaged digit, or a form
// other than the normalised one that numbers are stored in).
std::optional<std::string> exactNumberText(std::span<const Byte, 8> value);
