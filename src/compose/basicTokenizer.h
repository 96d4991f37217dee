// BASIC source text into program records: the inverse of the BASIC lister,
// used to build program files from readable source.
//
// Source is written as the lister writes it: one numbered line per text line,
// keyword texts as the token table spells them ("PRINT " with its blank,
// "TAB(" with its parenthesis); a keyword's trailing blank may be left out
// ("PRINTX"). A backslash and two upper-case hexadecimal digits ("\A0", the
// lister's escape form) stand for that one byte wherever they stand. Listing
// the records gives the source back exactly, provided line numbers carry no
// leading zeros, lines stand in ascending order and every character from 0x80
// up is written in the escape form.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "disk/zarnTypes.h"

// A source line or file name that cannot be stored in a program file. The
// reason names the offending text; `sourceLine` is the 1-based line of the
// source text (0 when the error concerns no line of it).
class BasicSourceError : public std::invalid_argument {
public:
    explicit BasicSourceError(const std::string& reason, std::size_t sourceLine = 0)
        : std::invalid_argument(sourceLine == 0 ? reason : "source line " + std::to_string(sourceLine) + ": " + reason),
          reason_(reason), sourceLine_(sourceLine) {}
    const std::string& reason() const { return reason_; }
    std::size_t sourceLine() const { return sourceLine_; }

private:
    std::string reason_;
    std::size_t sourceLine_;
};

// One program line as a record holds it: the line's leading blanks, 0xFF, the
// packed BCD line number, the tokenized text, 0x0D 0x00 0x00.
std::vector<Byte> tokenizeBasicLine(std::string_view sourceLine);

// The records of a whole program file: the header record with the file name,
// body records holding the lines in line-number order (each record packed
// with whole lines while they fit; the bytes after its terminator are zero),
// and a trailer record without lines. Empty and blank source lines are
// skipped; "\r\n" ends a line too. A line number given twice is refused.
std::vector<Sector> tokenizeProgram(std::string_view fileName, std::string_view source);

// The source lines of one record of a program file that tokenizeProgram reads
// back as the record's very bytes, wherever its lines are laid out as
// tokenizeBasicLine lays them out: each line as the lister shows it, but with
// a byte written "\XX" where its listed text would read back otherwise (a
// token whose text makes another code or none, letters that spell a keyword,
// a backslash before two hexadecimal digits, a line feed, a line-number token
// and its two bytes inside the text). Other records and lines come out as the
// lister shows them.
std::vector<std::string> programRecordSource(SectorView record, long secnum);

// The control record that ends a program file's extent: `used` big-endian in
// bytes 1 to 2, or 1 to 3 for the tri-byte index style.
Sector programControlRecord(unsigned used, bool triByte = false);
