/*
 * Converts data files between CSV text and their content sectors. Reading goes CsvReader, then
 * addValue for each cell into a DataFileBuilder, with endRecord after each row and endOfData at
 * the end. Writing walks the sectors in order and checks each one's two control bytes against the
 * expected sequence. It decodes every value by the byte that precedes it: numbers go through
 * exactNumberText, strings through quotedCell. Cells build up across the sectors of one logical
 * record and become one CSV row when the record's last sector is reached.
 */
#include "compose/DataCsv.h"

#include <algorithm>
#include <array>
#include <optional>

#include "compose/DataFileBuilder.h"
#include "support/textutil.h"
#include "handlers/zarnHandler_data.h"

namespace {

// The byte before a number's 8 BCD bytes, the byte that ends a sector's values, and the first
// control byte of a record's last sector and of a sector that the record continues after.
constexpr Byte kNumberSov = 0x08;
constexpr Byte kEndOfValues = 0xFD;
constexpr Byte kLastRecordSector = 0x81;
constexpr Byte kMoreRecordSectors = 0x82;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, digits with at most one point (at least one digit), and an
// optional exponent "E" or "e" with an optional sign and digits.
bool readsAsNumber(std::string_view text) {
    // Example: "-1.5e+12" passes as sign, digits 1 and 5, one point, exponent sign, digits 12. "."
    // fails with no digits, "1e" fails with an empty exponent, and "1.2.3" stops at the second
    // point, leaving text.
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = 0;
    bool point = false;
    for (; at < text.size() && (isDigit(text[at]) || (text[at] == '.' && !point)); ++at) {
        if (text[at] == '.') {
            point = true;
        } else {
            ++digits;
        }
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t exponentStart = at;
        while (at < text.size() && isDigit(text[at])) ++at;
        if (at == exponentStart) return false;
    }
    return at == text.size();
}

// Only spaces are trimmed, not tabs; "  12 " gives "12", and an all-blank or empty text gives an
// empty view.
std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// column is the 1-based place in the row, kept for error messages; quoted decides that the cell is
// a string whatever its text.
struct Cell {
    std::string text;
    bool quoted = false;
    std::size_t column = 0;
};

// Splits RFC 4180 text into rows of cells; blank lines give no row.
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {
        // A leading UTF-8 byte-order mark is dropped before any row is read.
        if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
    }

    // The next row and its 1-based row number, or false at the end.
    bool next(std::vector<Cell>& cells, std::size_t& row) {
        while (at_ < text_.size()) {
            // row_ counts every physical line, blank ones and line feeds inside quoted cells too,
            // so reported rows match the text's lines.
            ++row_;
            cells.clear();
            if (lineEndAt(at_)) {
                skipLineEnd();
                continue;
            }
            readRow(cells);
            row = row_;
            return true;
        }
        return false;
    }

private:
    bool lineEndAt(std::size_t at) const {
        // A lone CR is not a line end and stays cell text; only LF or CRLF end a row.
        return at < text_.size() && (text_[at] == '\n' || (text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n'));
    }
    // Callers check lineEndAt(at_) first, so the step is 2 for CRLF and 1 for LF.
    void skipLineEnd() { at_ += text_[at_] == '\r' ? 2 : 1; }

    void readRow(std::vector<Cell>& cells) {
        for (;;) {
            Cell cell;
            cell.column = cells.size() + 1;
            if (at_ < text_.size() && text_[at_] == '"') {
                readQuoted(cell);
            } else {
                while (at_ < text_.size() && text_[at_] != ',' && !lineEndAt(at_)) {
                    if (text_[at_] == '"') {
                        throw CsvValueError("a double quote inside a cell that does not start with one", row_,
                                            cell.column);
                    }
                    cell.text += text_[at_++];
                }
            }
            cells.push_back(std::move(cell));
            // Text that ends without a line end still ends the row; "a," gives two cells, the
            // second empty.
            if (at_ >= text_.size()) return;
            if (text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (lineEndAt(at_)) {
                skipLineEnd();
                return;
            }
            // Only a quoted cell can get here, since an unquoted cell stops only at a comma, a
            // line end or the end of the text.
            throw CsvValueError("text after the closing double quote of a cell", row_, cells.back().column);
        }
    }

    void readQuoted(Cell& cell) {
        cell.quoted = true;
        // The start row is kept because row_ moves on with line feeds inside the cell.
        const std::size_t startRow = row_;
        ++at_;
        for (;;) {
            if (at_ >= text_.size()) throw CsvValueError("a quoted cell has no closing double quote", startRow, cell.column);
            const char c = text_[at_++];
            if (c == '"') {
                // A doubled quote inside a quoted cell stands for one quote and does not close the
                // cell.
                if (at_ < text_.size() && text_[at_] == '"') {
                    cell.text += '"';
                    ++at_;
                    continue;
                }
                return;
            }
            if (c == '\n') ++row_;
            cell.text += c;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t row_ = 0;
};

void addValue(DataFileBuilder& data, const Cell& cell, std::size_t row) {
    // Blanks around an unquoted number are ignored, so " 12 " is the number 12. A quoted "12"
    // stays a string, and other unquoted text keeps its blanks.
    if (!cell.quoted && readsAsNumber(trimBlanks(cell.text))) {
        const std::string_view number = trimBlanks(cell.text);
        try {
            data.number(number);
        } catch (const std::out_of_range&) {
            throw CsvValueError(shownExcerpt(number) + ": the exponent lies outside the format's -99 to 99", row,
                                cell.column);
        } catch (const std::invalid_argument& refused) {
            throw CsvValueError(shownExcerpt(number) + ": " + refused.what(), row, cell.column);
        }
        return;
    }
    const std::optional<std::string> latin1 = utf8ToLatin1(cell.text);
    if (!latin1) throw CsvValueError("a character outside Latin-1 cannot be stored", row, cell.column);
    // The length is counted in Latin-1 bytes after conversion, so "é" counts as one though it
    // takes two UTF-8 bytes.
    if (latin1->size() > kMaxDataString) {
        throw CsvValueError(sfmt("a string of %zu characters is longer than the %zu a value holds", latin1->size(),
                                 kMaxDataString),
                            row, cell.column);
    }
    data.string(*latin1);
}

// Every quote is doubled, the form readQuoted reads back: a"b becomes "a""b".
std::string quotedCell(std::span<const Byte> latin1) {
    std::string cell = "\"";
    for (char c : latin1ToUtf8(latin1)) {
        if (c == '"') cell += '"';
        cell += c;
    }
    return cell + "\"";
}

}  // namespace

std::vector<Sector> dataFileFromCsv(std::string_view csv) {
    DataFileBuilder data;
    CsvReader reader(csv);
    std::vector<Cell> cells;
    std::size_t row = 0;
    while (reader.next(cells, row)) {
        for (const Cell& cell : cells) addValue(data, cell, row);
        data.endRecord();
    }
    // An empty CSV gives no records, only the end-of-data marker.
    data.endOfData();
    return data.sectors();
}

std::optional<std::string> exactNumberText(std::span<const Byte, 8> value) {
    if (!validDataNumber(value)) return std::nullopt;
    // The mantissa has 13 digits: the low nibble of byte 1, then both nibbles of bytes 2 to 7.
    std::string digits(1, static_cast<char>('0' + (value[1] & 0x0F)));
    for (std::size_t i = 2; i < 8; ++i) {
        digits += static_cast<char>('0' + (value[i] >> 4));
        digits += static_cast<char>('0' + (value[i] & 0x0F));
    }
    const bool negative = (value[0] & 0x10) != 0;
    // The exponent's tens are in byte 1's high nibble and its units in byte 0's low nibble; bit
    // 0x80 of byte 0 makes it negative.
    int exponent = 10 * (value[1] >> 4) + (value[0] & 0x0F);
    if ((value[0] & 0x80) != 0) exponent = -exponent;
    // Trailing zeros go, but one digit stays, so an all-zero mantissa gives "0".
    digits.erase(std::max<std::size_t>(digits.find_last_not_of('0') + 1, 1));

    std::string text = negative ? "-" : "";
    // Exponents from -6 to 15 are written as plain decimals: digits "25" with exponent -1 give
    // "0.25", and "101" with exponent 2 gives "101". Others are written as d.dddE±n, such as
    // "1.5E-12".
    if (exponent >= -6 && exponent <= 15) {
        if (exponent < 0) {
            text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                text += digits + std::string(whole - digits.size(), '0');
            } else {
                text += digits.substr(0, whole) + "." + digits.substr(whole);
            }
        }
    } else {
        text += digits.substr(0, 1);
        if (digits.size() > 1) text += "." + digits.substr(1);
        text += sfmt("E%+d", exponent);
    }
    // Only the normalised form comes back from the text.
    const std::array<Byte, 8> again = bcdNumber(std::string_view(text));
    // Encoding the text again and comparing it rejects damaged digits and any stored form that the
    // text would not reproduce.
    if (!std::equal(again.begin(), again.end(), value.begin())) return std::nullopt;
    return text;
}

std::string csvFromDataFile(const SectorList& sectors, long firstSector) {
    std::string csv;
    std::vector<std::string> cells;
    // The expected second control byte: it is 1 for a record's first sector and goes up by one for
    // each sector that continues the record.
    int nextSequence = 1;  // 1 between records
    long record = 0;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        const SectorView s = sectors[i];
        const long sec = firstSector + static_cast<long>(i);
        // Both bits 0x80 and 0x20 mark the end of data; hitting it while a record is still open is
        // an error.
        if ((s[0] & 0xA0) == 0xA0) {
            if (nextSequence != 1) throw CsvExportError(sfmt("sector %ld ends the data inside a logical record", sec));
            return csv;
        }
        if ((s[0] != kLastRecordSector && s[0] != kMoreRecordSectors) || s[1] != nextSequence) {
            throw CsvExportError(sfmt("sector %ld has control bytes 0x%02x%02x", sec, s[0], s[1]));
        }
        std::size_t cp = 2;
        while (cp < kSectorSize && s[cp] != kEndOfValues) {
            const Byte sov = s[cp];
            // A number is taken only when its 8 bytes end before the sector's last byte, which
            // leaves room for the 0xFD.
            if (sov == kNumberSov && cp + 8 < kSectorSize - 1) {
                const std::optional<std::string> text = exactNumberText(s.subspan(cp + 1).first<8>());
                if (!text) {
                    throw CsvExportError(sfmt("sector %ld, byte %zu: a number with a damaged digit or in an unusual "
                                              "form, which CSV cannot carry exactly",
                                              sec, cp));
                }
                cells.push_back(*text);
                cp += 9;
            } else if (sov >= 0x80 && sov <= 0x80 + kMaxDataString && cp + (sov - 0x80u) < kSectorSize - 1) {
                cells.push_back(quotedCell(s.subspan(cp + 1, sov - 0x80u)));
                cp += 1 + (sov - 0x80u);
            } else {
                throw CsvExportError(sfmt("sector %ld, byte %zu: a value that CSV cannot carry (SOV 0x%02X)", sec, cp, sov));
            }
        }
        // The loop ran past the sector's end without finding 0xFD.
        if (cp >= kSectorSize) throw CsvExportError(sfmt("sector %ld has no 0xFD after its values", sec));
        if (s[0] == kMoreRecordSectors) {
            ++nextSequence;
            continue;
        }
        // An empty record is refused because it would be a blank line, and the reader skips blank
        // lines, so the record would not come back.
        if (cells.empty()) {
            throw CsvExportError(sfmt("logical record %ld holds no values, which a CSV row cannot show", record));
        }
        for (std::size_t c = 0; c < cells.size(); ++c) csv += (c == 0 ? "" : ",") + cells[c];
        csv += "\n";
        cells.clear();
        nextSequence = 1;
        ++record;
    }
    // The sectors ran out before any end-of-data marker.
    throw CsvExportError("the data has no end-of-data marker");
}
