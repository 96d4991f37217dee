#include "site/searchData.h"

#include <algorithm>
#include <array>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <unordered_map>

#include "support/format.h"
#include "support/textutil.h"

namespace {

using Json = nlohmann::json;

// Rows of the file table are read one part each for the results shown: small
// parts keep a page of results that are spread over the whole collection small.
constexpr std::size_t kFilesPerPart = 32;
// A word found in more files keeps its list in pages of this many.
constexpr std::size_t kPostingsPerPage = 1000;
// The sizes that parts aim at: a first search loads a few of them.
constexpr std::size_t kWordPartBytes = 192 * 1024;
constexpr std::size_t kNameListPartBytes = 64 * 1024;
constexpr std::size_t kTextPartBytes = 384 * 1024;
constexpr std::size_t kVmediaPartBytes = 192 * 1024;

// A script that hands `data` (JSON text, ASCII only) to the loader.
std::string scriptOfText(std::string_view name, std::string_view data) {
    std::string text;
    text.reserve(data.size() + name.size() + 14);
    text.append("ZS.put(\"").append(name).append("\",").append(data).append(");\n");
    return text;
}

std::string script(std::string_view name, const Json& data) {
    // ASCII only: every other character as a \u escape, so that the script
    // reads the same whatever encoding a browser assumes for it.
    return scriptOfText(name, data.dump(-1, ' ', true, Json::error_handler_t::replace));
}

void appendUnicodeEscape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    appendHexByte(out, static_cast<Byte>(unit >> 8));
    appendHexByte(out, static_cast<Byte>(unit & 0xFF));
}


// The number of parts, a power of two, that keeps parts near `target` bytes.
std::size_t partCount(std::size_t totalBytes, std::size_t target) {
    std::size_t parts = 1;
    while (parts * target < totalBytes && parts < 4096) parts *= 2;
    return parts;
}

constexpr bool wordCharacter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

constexpr char32_t upper(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    return c;
}

// The part of the names that a name's first byte leads to.
std::string namePart(std::string_view nameBytes) {
    if (nameBytes.empty()) return "x";
    const auto first = static_cast<unsigned char>(nameBytes.front());
    const bool own = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || (first >= '0' && first <= '9');
    return own ? sfmt("%02X", first) : std::string("x");
}

std::string lastPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

struct Posting {
    std::uint32_t file;
    std::int32_t anchor;
};

// Numbers in order as the first and then the differences, which keeps lists short.
Json deltas(const std::vector<std::uint32_t>& numbers) {
    Json list = Json::array();
    std::uint32_t previous = 0;
    for (std::uint32_t n : numbers) {
        list.push_back(n - previous);
        previous = n;
    }
    return list;
}

void appendPostingList(std::string& out, std::span<const Posting> postings) {
    std::uint32_t previous = 0;
    for (const Posting& posting : postings) {
        out += std::to_string(posting.file - previous);
        out += ',';
        out += std::to_string(posting.anchor);
        out += ',';
        previous = posting.file;
    }
}

std::string postingList(std::span<const Posting> postings) {
    std::string list = "[";
    appendPostingList(list, postings);
    if (list.back() == ',') list.pop_back();
    return list + "]";
}

// Each ASCII byte as it stands in a word, upper case; 0 for a byte that is
// no part of one.
constexpr std::array<char, 128> kAsciiWordBytes = [] {
    std::array<char, 128> bytes{};
    for (char32_t c = 0; c < 128; ++c) {
        if (wordCharacter(c)) bytes[c] = static_cast<char>(upper(c));
    }
    return bytes;
}();

// Calls `take` with each word of the line (see searchWords), in a buffer
// that the next word reuses.
template <typename Take>
void forEachSearchWord(std::string_view line, bool programLine, std::string& word, Take take) {
    std::size_t at = 0;
    if (programLine) {
        while (at < line.size() && line[at] == ' ') ++at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    }
    word.clear();
    std::size_t characters = 0;  // of the word, each of one or two bytes
    const auto finish = [&] {
        if (characters >= 2) take(std::string_view(word));
        word.clear();
        characters = 0;
    };
    while (at < line.size()) {
        const auto byte = static_cast<unsigned char>(line[at]);
        // Most lines are ASCII: runs of it are taken whole, and only what is
        // not is decoded.
        if (byte < 0x80) {
            if (kAsciiWordBytes[byte] == 0) {
                finish();
                ++at;
                continue;
            }
            const std::size_t start = at;
            while (at < line.size() && static_cast<unsigned char>(line[at]) < 0x80 &&
                   kAsciiWordBytes[static_cast<unsigned char>(line[at])] != 0) {
                word += kAsciiWordBytes[static_cast<unsigned char>(line[at])];
                ++at;
            }
            characters += at - start;
            continue;
        }
        const char32_t c = nextCodePoint(line, at).value_or(0xFFFD);
        if (!wordCharacter(c)) {
            finish();
        } else {
            word += codePointToUtf8(upper(c));
            ++characters;
        }
    }
    finish();
}

// The word index of the files, in parts; `partCount` tells how many.
std::vector<SitePage> wordIndex(std::span<const FileSummary* const> files, std::size_t& wordPartCount) {
    std::vector<SitePage> pages;
    // Words, each with the files that hold it and the line where it first
    // stands there. The words point into the files' word lists.
    std::unordered_map<std::string_view, std::vector<Posting>> words;
    std::vector<FileWords> found(files.size());  // of files whose words were not found yet
    std::size_t wordBytes = 0;
    for (std::size_t id = 0; id < files.size(); ++id) {
        const FileSummary& file = *files[id];
        if (!file.words) found[id] = fileWords(file);
        const FileWords& fileWords = file.words ? *file.words : found[id];
        std::size_t at = 0;
        for (const std::int32_t anchor : fileWords.anchors) {
            const std::size_t end = fileWords.text.find('\n', at);
            const std::string_view word = std::string_view(fileWords.text).substr(at, end - at);
            at = end + 1;
            std::vector<Posting>& postings = words[word];
            if (postings.empty()) wordBytes += word.size() + 8;
            postings.push_back({static_cast<std::uint32_t>(id), anchor});
            wordBytes += 8;
        }
    }
    wordPartCount = partCount(wordBytes, kWordPartBytes);
    std::vector<std::string> wordParts(wordPartCount, "{");
    std::size_t pagedWords = 0;
    // In the order of the words, which numbers the pages of long lists.
    std::vector<const std::pair<const std::string_view, std::vector<Posting>>*> sorted;
    sorted.reserve(words.size());
    for (const auto& entry : words) sorted.push_back(&entry);
    std::ranges::sort(sorted, {}, [](const auto* entry) { return entry->first; });
    for (const auto* entry : sorted) {
        const auto& [word, postings] = *entry;
        std::string& part = wordParts[partHash(word) % wordPartCount];
        if (part.size() > 1) part += ',';
        appendScriptString(part, word);
        part += ":[" + std::to_string(postings.size());
        if (postings.size() <= kPostingsPerPage) {
            part += ',';
            appendPostingList(part, postings);
            part.back() = ']';
            continue;
        }
        // A long list: the first file of each page, and the pages apart.
        const std::size_t key = pagedWords++;
        part += ",\"p\"," + std::to_string(key) + ",[";
        for (std::size_t first = 0, page = 0; first < postings.size(); first += kPostingsPerPage, ++page) {
            part += std::to_string(postings[first].file) + ",";
            const std::string name = sfmt("wp-%zu-%zu", key, page);
            const std::size_t count = std::min(kPostingsPerPage, postings.size() - first);
            pages.push_back({"search/" + name + ".js", scriptOfText(name, postingList(std::span(postings).subspan(first, count)))});
        }
        part.back() = ']';
        part += ']';
    }
    for (std::size_t k = 0; k < wordPartCount; ++k) {
        const std::string name = sfmt("w-%zu", k);
        pages.push_back({"search/" + name + ".js", scriptOfText(name, wordParts[k] + "}")});
    }

    return pages;
}

}  // namespace

void appendScriptString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(text, run, i - run);
        std::size_t length = 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x80) {
            appendUnicodeEscape(out, c);
        } else {
            std::size_t next = i;
            const char32_t cp = nextCodePoint(text, next).value_or(0xFFFD);
            length = next - i;
            if (cp > 0xFFFF) {
                appendUnicodeEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
                appendUnicodeEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                appendUnicodeEscape(out, cp);
            }
        }
        i += length;
        run = i;
    }
    out.append(text, run);
    out += '"';
}

void appendScriptLines(std::string& out, const TextLines& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += ',';
        appendScriptString(out, lines[i]);
    }
}

void appendScriptLines(std::string& out, const FileSummary& file) {
    if (file.scriptLines) {
        out += *file.scriptLines;
    } else {
        appendScriptLines(out, file.lines);
    }
}

std::uint32_t partHash(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::vector<std::string> searchWords(std::string_view line, bool programLine) {
    std::vector<std::string> words;
    std::string buffer;
    forEachSearchWord(line, programLine, buffer, [&](std::string_view word) { words.emplace_back(word); });
    return words;
}

FileWords fileWords(const FileSummary& file) {
    // Every word with the line it stands on, then the first of each.
    std::string all;
    struct Found {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t line;
    };
    std::vector<Found> found;
    std::string buffer;
    const bool program = file.format == SiteFormat::program;
    for (std::size_t line = 0; line < file.lines.size(); ++line) {
        forEachSearchWord(file.lines[line], program, buffer, [&](std::string_view word) {
            found.push_back({static_cast<std::uint32_t>(all.size()), static_cast<std::uint32_t>(word.size()),
                             static_cast<std::uint32_t>(line)});
            all += word;
        });
    }
    FileWords words;
    // The words seen, in a table of open addressing: a file has hundreds of
    // words, and a node for each would cost more than finding them.
    std::size_t slots = 16;
    while (slots < 2 * found.size()) slots *= 2;
    constexpr std::uint32_t kEmpty = UINT32_MAX;
    std::vector<std::uint32_t> seen(slots, kEmpty);
    const auto textOf = [&](const Found& word) { return std::string_view(all).substr(word.offset, word.length); };
    for (std::uint32_t i = 0; i < found.size(); ++i) {
        const std::string_view text = textOf(found[i]);
        std::size_t slot = std::hash<std::string_view>{}(text) & (slots - 1);
        while (seen[slot] != kEmpty && textOf(found[seen[slot]]) != text) slot = (slot + 1) & (slots - 1);
        if (seen[slot] != kEmpty) continue;
        seen[slot] = i;
        words.text.append(text).append("\n");
        words.anchors.push_back(static_cast<std::int32_t>(file.anchors[found[i].line]));
    }
    return words;
}

void searchData(const std::vector<ImageSummary>& images, const std::function<void(const SitePage&)>& put) {
    std::vector<const FileSummary*> files;
    std::vector<const ImageSummary*> owners;
    for (const ImageSummary& image : images) {
        for (const FileSummary& file : image.files) {
            files.push_back(&file);
            owners.push_back(&image);
        }
    }

    // The word index is the largest part of the work: it is made beside all
    // the rest, from the start.
    std::size_t wordPartCount = 0;
    std::future<std::vector<SitePage>> wordPages =
        std::async(std::launch::async, [&] { return wordIndex(files, wordPartCount); });

    // The file table.
    for (std::size_t first = 0; first < files.size(); first += kFilesPerPart) {
        std::string rows = "[";
        for (std::size_t id = first; id < std::min(files.size(), first + kFilesPerPart); ++id) {
            const FileSummary& file = *files[id];
            rows += id == first ? "[" : ",[";
            appendScriptString(rows, file.href);
            rows += ',';
            appendScriptString(rows, owners[id]->path);
            rows += ',' + std::to_string(file.platter) + ',';
            appendScriptString(rows, file.name);
            rows += ",\"" + formatName(file.format) + (file.scratched ? "\",1]" : "\",0]");
        }
        const std::string name = sfmt("f-%zu", first / kFilesPerPart);
        put(SitePage{"search/" + name + ".js", scriptOfText(name, rows + "]")});
    }

    // Names, by their first byte, each with the count of its files; the lists
    // of files apart, by the name's hash, so that a pattern that may match
    // any name reads all the names but only the lists it shows.
    std::map<std::string, std::map<std::string, std::vector<std::uint32_t>>> names;
    std::size_t listBytes = 0;
    for (std::size_t id = 0; id < files.size(); ++id) {
        auto& ids = names[namePart(files[id]->nameBytes)][files[id]->nameBytes];
        listBytes += ids.empty() ? 12 + files[id]->nameBytes.size() : 4;
        ids.push_back(static_cast<std::uint32_t>(id));
    }
    const std::size_t listPartCount = partCount(listBytes, kNameListPartBytes);
    std::vector<Json> listParts(listPartCount, Json::object());
    Json nameParts = Json::array();
    for (const auto& [part, byName] : names) {
        Json entries = Json::array();
        for (const auto& [nameBytes, ids] : byName) {
            const std::string name = latin1ToUtf8(nameBytes);
            const std::size_t listPart = partHash(name) % listPartCount;
            entries.push_back({name, ids.size(), listPart});
            listParts[listPart][name] = deltas(ids);
        }
        nameParts.push_back(part);
        put(SitePage{"search/n-" + part + ".js", script("n-" + part, entries)});
    }
    for (std::size_t k = 0; k < listPartCount; ++k) {
        const std::string name = sfmt("np-%zu", k);
        put(SitePage{"search/" + name + ".js", script(name, listParts[k])});
    }

    // Listing text, in parts of about the same size.
    std::size_t textParts = 0;
    std::string textPart;
    const auto flushText = [&] {
        const std::string name = sfmt("t-%zu", textParts++);
        put(SitePage{"search/" + name + ".js", scriptOfText(name, "[" + textPart + "]")});
        textPart.clear();
    };
    for (std::size_t id = 0; id < files.size(); ++id) {
        const FileSummary& file = *files[id];
        if (file.scriptLines ? file.scriptLines->empty() : file.lines.empty()) continue;
        textPart += textPart.empty() ? "[" : ",[";
        textPart += std::to_string(id) + (file.format == SiteFormat::program ? ",1,[" : ",0,[");
        appendScriptLines(textPart, file);
        textPart += "]]";
        if (textPart.size() >= kTextPartBytes) flushText();
    }
    if (!textPart.empty() || textParts == 0) flushText();

    // Images by the last part of their path, for the catalog links' page.
    std::size_t vmediaBytes = 0;
    for (const ImageSummary& image : images) vmediaBytes += 2 * image.path.size() + 40 * image.files.size();
    const std::size_t vmediaPartCount = partCount(vmediaBytes, kVmediaPartBytes);
    std::vector<Json> vmediaParts(vmediaPartCount, Json::object());
    for (const ImageSummary& image : images) {
        const std::string key = asciiLowercase(lastPart(image.path));
        Json fileList = Json::array();
        for (const FileSummary& file : image.files) fileList.push_back({file.name, file.platter, file.href, file.format == SiteFormat::program ? 1 : 0});
        Json& entry = vmediaParts[partHash(key) % vmediaPartCount][key];
        if (entry.is_null()) entry = Json::array();
        entry.push_back({image.path, "img/" + image.folder + "/index.html", std::move(fileList)});
    }
    for (std::size_t k = 0; k < vmediaPartCount; ++k) {
        const std::string name = sfmt("v-%zu", k);
        put(SitePage{"search/" + name + ".js", script(name, vmediaParts[k])});
    }

    for (const SitePage& page : wordPages.get()) put(page);
    const Json meta = {{"files", files.size()},      {"filesPerPart", kFilesPerPart}, {"names", nameParts},
                       {"words", wordPartCount},     {"texts", textParts},            {"vmedia", vmediaPartCount},
                       {"images", images.size()}};
    put(SitePage{"search/meta.js", script("meta", meta)});
}
