// The data that the site's search and the catalog links' page read, split
// into many small script files so that a search loads only what it needs.
// A browser refuses fetch() and modules on pages opened from the file system,
// so every part is a classic script that hands its data to the page's loader:
// ZS.put("NAME", DATA).
//
//   search/meta.js     the counts that tell which parts exist
//   search/f-K.js      files K*32 to K*32+31: page, image, platter, name, format
//   search/n-XX.js     the distinct catalog names whose first byte is 0xXX
//                      (letters and digits; "n-x.js" holds every other),
//                      each with the count of the files that bear it and the
//                      part search/np-P.js that lists those files
//   search/w-K.js      the words whose hash falls in part K, each with the
//                      files and the line where it first stands; a word in
//                      many files keeps its list in pages search/wp-P-Q.js
//   search/t-K.js      listing text, in file order, for regular expressions
//   search/v-K.js      images by the lower-case last part of their path, with
//                      their files' names, for the catalog links' page
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "site/sitePages.h"

// The words of a listing line that search finds: runs of letters (Latin-1
// ones too) and digits, at least two long, in upper case. A program line's
// own number is left out.
std::vector<std::string> searchWords(std::string_view line, bool programLine);

// The distinct words of a file's lines, for the word index.
FileWords fileWords(const FileSummary& file);

// The hash that picks a part: FNV-1a, 32 bits, of the text's bytes. The
// search script computes the same.
std::uint32_t partHash(std::string_view text);

// A JSON string of UTF-8 text in ASCII, as the search data writes one: the
// quote, the backslash and control characters escaped, every character beyond
// ASCII as a \u escape, and a byte that is not UTF-8 as U+FFFD.
void appendScriptString(std::string& out, std::string_view text);

// Lines as JSON strings (appendScriptString), a comma between two, added to
// the end of `out`.
void appendScriptLines(std::string& out, const TextLines& lines);
// The lines of a file as the search data writes them: its scriptLines when
// made, else made from its lines.
void appendScriptLines(std::string& out, const FileSummary& file);

// Every part of the search data for the images (sorted by path), each handed
// to `put` on the calling thread as soon as it is made, so that the parts
// need not all be held at once.
void searchData(const std::vector<ImageSummary>& images, const std::function<void(const SitePage&)>& put);
