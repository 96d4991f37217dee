// Records as named fields, in their fixed order, and the two ways of writing
// them: JSON Lines (one object per line) and CSV (RFC 4180). Text is UTF-8:
// names and labels come from the disk as Latin-1 and are decoded on the way
// in; a host path that is not UTF-8 has its stray bytes replaced in JSON.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shelf/ImageRecord.h"

struct Null {};
// Where the image's path goes: a record's text is the same wherever the
// image lies, and placePath puts the path in.
struct PathSlot {};
using FieldValue = std::variant<Null, bool, std::int64_t, std::string_view, const std::vector<std::string>*, PathSlot>;

// How a path slot stands in written records: a byte that never stands in the
// UTF-8 text that the writers make.
inline constexpr char kPathSlot = '\xFF';

struct Field {
    std::string_view name;
    FieldValue value;
};
using Fields = std::vector<Field>;

// The fields of each kind of record, the path a PathSlot; they point into
// the record (and `scratch`, which holds what is worked out on the way),
// which must outlive them.
void imageFields(const ImageFacts& image, Fields& fields);
void platterFields(const PlatterFacts& platter, Fields& fields);
void fileFields(const FileFacts& file, std::string& scratch, Fields& fields);

// Appends one JSON object and a line feed.
void appendJsonLine(std::string& out, const Fields& fields);
// Appends one CSV row (the names with `header`), ended by CR LF.
void appendCsvRow(std::string& out, const Fields& fields, bool header = false);

enum class RecordFormat { jsonl, csv };
// The written records `text` with `path` in each path slot, written as the
// format writes a text field.
std::string placePath(std::string_view text, std::string_view path, RecordFormat format);

// A JSON string literal, quotes included; control characters escaped, and
// bytes that are not UTF-8 replaced by U+FFFD.
void appendJsonString(std::string& out, std::string_view text);
