// The numbers in a BASIC listing line that name other lines of the program,
// read from the text as the lister shows it: the number after GOTO, GOSUB,
// THEN, ELSE and PRINTUSING, and each number of the list after ON ... GOTO or
// GOSUB. Nothing inside a string literal, a remark (REM up to the next colon)
// or an image statement ("%" to the end of the line) counts; "GOSUB '12"
// calls a DEFFN' subroutine, not a line. A note of the lister ("# Sector 12,
// program filename = ...") holds none.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

struct LineReference {
    std::size_t offset = 0;  // of the number's first digit, in bytes
    std::size_t length = 0;
    long number = 0;
};

// The line number a listing line begins with (after optional blanks), or none.
std::optional<long> leadingLineNumber(std::string_view line);

// The references in one line, in order; the line's own number is not one.
std::vector<LineReference> lineReferences(std::string_view line);
