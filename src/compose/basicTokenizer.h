// BASIC source text into program records: the inverse of the BASIC lister,
// used to build program files from readable source.
//
// Source is written as the lister writes it: one numbered line per text line,
// keyword texts as the token table spells them ("PRINT " with its blank,
// "TAB(" with its parenthesis). Listing the records gives the source back
// exactly, provided line numbers carry no leading zeros and every character
// from 0x80 up is written in the lister's escape form "\XX".
#pragma once

#include <stdexcept>
#include <string_view>
#include <vector>

#include "disk/zarnTypes.h"

// A source line or file name that cannot be stored in a program file.
class BasicSourceError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One program line as a record holds it: the line's leading blanks, 0xFF, the
// packed BCD line number, the tokenized text, 0x0D 0x00 0x00.
std::vector<Byte> tokenizeBasicLine(std::string_view sourceLine);

// The records of a whole program file: the header record with the file name,
// body records holding the lines (packed while they fit), and an empty trailer
// record. Empty and blank source lines are skipped; "\r\n" ends a line too.
std::vector<Sector> tokenizeProgram(std::string_view fileName, std::string_view source);

// The control record that ends a program file's extent: `used` big-endian in
// bytes 1 to 2, or 1 to 3 for the tri-byte index style.
Sector programControlRecord(unsigned used, bool triByte = false);
