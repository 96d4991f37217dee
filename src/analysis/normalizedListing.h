// A BASIC listing in a form that ignores how a program was typed and
// numbered: the form in which a renumbered or re-spaced copy of a program
// equals the original, and the statements by which two versions of a program
// are compared.
//
// The listing is read as the lister shows it. Blanks are removed except
// inside string literals ("...") and image statements (from "%" to the end of
// the line), whose blanks are part of what the program prints; a remark's
// blanks go too. A remark runs from REM to the next colon, as in the lister.
//
// Line references are the numbers that name a line of the program: the one
// after GOTO, GOSUB, THEN, ELSE and PRINTUSING (after PRINTUSING TO and its
// receiver, too), and each number of the list after ON ... GOTO or GOSUB. A
// number that names no line of the program (a reference to a missing line)
// is left as it stands. RESTORE is not among them: its number counts DATA
// values, not lines, and RENUMBER leaves it alone; "GOSUB '12" calls a
// DEFFN' subroutine, not a line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What stands in a statement for a line reference, whatever line it names:
// inserting a line shifts the numbers of every line after it, and a version
// with one more line should not differ in every jump over it.
inline constexpr std::string_view kLineReference = "\u00B6";

struct NormalizedListing {
    // The lines renumbered 10, 20, 30, ... in order, the references with
    // them, the blanks removed: "10 IFA>0THEN30:PRINT\"A B\"". A line that
    // does not begin with a line number (the lister's note about a damaged
    // record) stands as it is.
    std::vector<std::string> lines;
    // The statements of the program lines in order, without line numbers,
    // each reference as kLineReference: "IFA>0THEN¶", "PRINT\"A B\"". Empty
    // statements are left out.
    std::vector<std::string> statements;
};

// `listing` is a program's listing without the header line that names the
// file.
NormalizedListing normalizeListing(std::span<const std::string> listing);

// What a collection keeps of the normalized form: the SHA-256 of its lines
// (each followed by a line break) and the fingerprints of its statements.
struct NormalizedDigests {
    std::string linesSha256;
    std::vector<std::uint64_t> statements;
};
// The digests of normalizeListing(listing), without keeping its text.
NormalizedDigests normalizedDigests(std::span<const std::string> listing);

// A 64-bit fingerprint of a statement: equal statements, equal fingerprints,
// the same on every machine and in every run.
std::uint64_t statementFingerprint(std::string_view statement);
// The fingerprint of each statement, in order.
std::vector<std::uint64_t> statementFingerprints(std::span<const std::string> statements);
