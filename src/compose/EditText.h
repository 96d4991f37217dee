// EDIT editor files from plain text, the inverse of the EDIT lister.
//
// The first line decides the form: "* FILE = " and a name filled out with
// blanks (the header line a "type1" listing starts with) gives a "type1" file
// with that header line's length, and without the trailing blanks one of the
// shortest length; "*FILE = " and a name gives a "type2" file;
// any other text becomes a "type1" file whose header line is made, and every
// line of the text follows it. A header line may show its name as the lister
// does, with letters from 0x81 up in the escape form. The header line always carries the file name
// given here. A tab is 0x09 in "type1" text and 0xA0 in "type2" text; "\XX"
// stands for the byte that the lister writes that way in the form. A "type2"
// line's trailing blanks and tabs are left out, as its listing leaves them out.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "compose/SectorRun.h"

// A line of text that cannot be stored; `line` is 1-based (0: no line).
class EditTextError : public std::invalid_argument {
public:
    EditTextError(const std::string& reason, std::size_t line) : std::invalid_argument(reason), line_(line) {}
    std::size_t line() const { return line_; }

private:
    std::size_t line_;
};

// The sectors of the file (text sectors, then the trailer) for UTF-8 text
// whose lines end in LF or CRLF. `name` is Latin-1, at most 8 bytes.
std::vector<Sector> editFileFromText(std::string_view name, std::string_view text);
