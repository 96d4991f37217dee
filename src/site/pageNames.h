// The names of a site's pages, made from names that may hold anything: a
// catalog name may hold any Latin-1 byte ("/", "?", "#", "%" among them), an
// image path anything a host file system allows. Every page name is plain
// ASCII that needs no escaping in a URL, and distinct names give page names
// that stay distinct on a file system that ignores case.
#pragma once

#include <string>
#include <string_view>

// A catalog name's bytes (Latin-1) as a page name, without extension: "A" to
// "Z" and "0" to "9" stand as they are, a lower-case letter as "-" and the
// letter, every other byte as "_" and two hexadecimal digits. A name that a
// Windows file system reserves ("CON", "LPT1") gets a "_" after it; an empty
// name is "_".
std::string catalogPageName(std::string_view nameBytes);

// An image path as a folder name: a path made only of lower-case letters,
// digits, "." and "-" (not first) stands as it is; any other is made readable
// (lower case, "/" as "_", other characters as "-", at most 60 of them) and
// gets "~" and 10 hexadecimal digits of the path's SHA-256 after it.
std::string imageFolderName(std::string_view path);

// The anchor of a listing line: "L" and the BASIC line number, or the line's
// position (from 1) in a file of another kind.
std::string lineAnchor(long number);
