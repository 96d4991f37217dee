// BASIC source text into program records: the inverse of the BASIC lister,
// used to build program files from readable source.
//
// Source is written as the lister writes it: one numbered line per text line,
// keyword texts as the token table spells them ("PRINT " with its blank,
// "TAB(" with its parenthesis); a keyword's trailing blank may be left out
// ("PRINTX"). The line number that follows GOTO, GOSUB, THEN, ELSE, RESTORE
// and PRINTUSING, and each number of the list after ON ... GOTO and
// ON ... GOSUB, is stored as the machine stores it: 0xFF and the number in
// packed BCD. Digits anywhere else stay characters. A backslash and two
// upper-case hexadecimal digits ("\A0", the lister's escape form) stand for
// that one byte wherever they stand. Listing the records gives the source back
// exactly, provided line numbers carry no leading zeros, lines stand in
// ascending order and every character from 0x80 up is written in the escape
// form.
//
// What the lister and the LISTD layout print reads back too: a first line
// "# Sector N, program filename = 'NAME'" is the listing's header line, a line
// "   : " continues the statement line before it after a colon, and a line of
// five blanks after a line of 78 characters continues that line where it was
// wrapped, where the line it continues begins as LISTD begins it (the number
// in four digits and a blank).
#pragma once

#include <optional>
#include <span>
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

// Something in a source line that the machine would not have taken as it
// stands; the line is stored all the same. `sourceLine` is 1-based.
struct SourceWarning {
    std::size_t sourceLine;
    std::string reason;
};

// One program line as a record holds it: 0xFF, the packed BCD line number,
// the tokenized text, 0x0D 0x00 0x00. Blanks before the line number are
// dropped; each "\20" there stands for a blank stored before the 0xFF.
std::vector<Byte> tokenizeBasicLine(std::string_view sourceLine);

struct TokenizedProgram {
    std::vector<Sector> records;
    std::vector<SourceWarning> warnings;  // in source-line order
};

// The records of a whole program file: the header record with the file name,
// body records holding the lines in line-number order (each record packed
// with whole lines while they fit; the bytes after its terminator are zero),
// and the trailer record holding the last lines. Empty and blank source lines
// are skipped; "\r\n" ends a line too. A line number given twice is refused.
// The warnings name keywords written in lower case (kept as letters), line
// references to lines the program does not have, blanks before a line number
// (dropped), a tab right after a line number and lines longer than the 192
// characters that the machine takes.
TokenizedProgram tokenizeSource(std::string_view fileName, std::string_view source);
// The records alone.
std::vector<Sector> tokenizeProgram(std::string_view fileName, std::string_view source);

// The Latin-1 file name that the listing's header line shows, when the first
// non-blank line of the source is one ("# Sector 11, program filename =
// 'PRIMES'" gives PRIMES; "\XX" stands for its byte). None otherwise.
std::optional<std::string> listedProgramName(std::string_view source);

// The source lines of one record of a program file that tokenizeProgram reads
// back as the record's very bytes, wherever its lines are laid out as
// tokenizeBasicLine lays them out: each line as the lister shows it, but with
// a byte written "\XX" where its listed text would read back otherwise (a
// token whose text makes another code or none, letters that spell a keyword,
// a backslash before two hexadecimal digits, a line feed, a blank before the
// line number, a line-number token and its two bytes where no line reference
// stands, digits stored as characters where one does). Other records and
// lines come out as the lister shows them.
std::vector<std::string> programRecordSource(SectorView record, long secnum);

// A program file's content records as source text: programRecordSource of
// each record after the header, each line ended by a line feed (the header
// record's name is the file's). With it, where they follow from the stored
// lines without reading the text again, the records that tokenizeSource
// gives back for the text under `fileName` (UTF-8): when every line is laid
// out as tokenizeBasicLine lays it out, is written as the lister shows it
// and fits a record, and the line numbers ascend.
struct ProgramSource {
    std::string text;
    std::optional<std::vector<Sector>> readBack;
};
ProgramSource programFileSource(std::span<const SectorView> content, long firstSector, std::string_view fileName);

// The control record that ends a program file's extent: `used` big-endian in
// bytes 1 to 2, or 1 to 3 for the tri-byte index style.
Sector programControlRecord(unsigned used, bool triByte = false);
