#include "site/searchData.h"

#include <algorithm>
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

std::string script(std::string_view name, const Json& data) {
    // ASCII only: every other character as a \u escape, so that the script
    // reads the same whatever encoding a browser assumes for it.
    return "ZS.put(\"" + std::string(name) + "\"," + data.dump(-1, ' ', true, Json::error_handler_t::replace) + ");\n";
}

// The number of parts, a power of two, that keeps parts near `target` bytes.
std::size_t partCount(std::size_t totalBytes, std::size_t target) {
    std::size_t parts = 1;
    while (parts * target < totalBytes && parts < 4096) parts *= 2;
    return parts;
}

bool wordCharacter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

char32_t upper(char32_t c) {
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

Json postingList(std::span<const Posting> postings) {
    Json list = Json::array();
    std::uint32_t previous = 0;
    for (const Posting& posting : postings) {
        list.push_back(posting.file - previous);
        list.push_back(posting.anchor);
        previous = posting.file;
    }
    return list;
}

// The word index of the files, in parts; `partCount` tells how many.
std::vector<SitePage> wordIndex(std::span<const FileSummary* const> files, std::size_t& wordPartCount) {
    std::vector<SitePage> pages;
    // Words, each with the files that hold it and the line where it first stands there.
    std::unordered_map<std::string, std::vector<Posting>> words;
    std::size_t wordBytes = 0;
    for (std::size_t id = 0; id < files.size(); ++id) {
        const FileSummary& file = *files[id];
        const bool program = file.format == SiteFormat::program;
        for (std::size_t line = 0; line < file.lines.size(); ++line) {
            for (std::string& word : searchWords(file.lines[line], program)) {
                std::vector<Posting>& postings = words[word];
                if (!postings.empty() && postings.back().file == id) continue;
                if (postings.empty()) wordBytes += word.size() + 8;
                postings.push_back({static_cast<std::uint32_t>(id), static_cast<std::int32_t>(file.anchors[line])});
                wordBytes += 8;
            }
        }
    }
    wordPartCount = partCount(wordBytes, kWordPartBytes);
    std::vector<Json> wordParts(wordPartCount, Json::object());
    std::size_t pagedWords = 0;
    // In the order of the words, which numbers the pages of long lists.
    std::vector<const std::pair<const std::string, std::vector<Posting>>*> sorted;
    sorted.reserve(words.size());
    for (const auto& entry : words) sorted.push_back(&entry);
    std::ranges::sort(sorted, {}, [](const auto* entry) -> const std::string& { return entry->first; });
    for (const auto* entry : sorted) {
        const auto& [word, postings] = *entry;
        Json& part = wordParts[partHash(word) % wordPartCount];
        if (postings.size() <= kPostingsPerPage) {
            Json entry = postingList(postings);
            entry.insert(entry.begin(), postings.size());
            part[word] = std::move(entry);
            continue;
        }
        // A long list: the first file of each page, and the pages apart.
        Json firsts = Json::array();
        const std::size_t key = pagedWords++;
        for (std::size_t first = 0, page = 0; first < postings.size(); first += kPostingsPerPage, ++page) {
            firsts.push_back(postings[first].file);
            const std::string name = sfmt("wp-%zu-%zu", key, page);
            const std::size_t count = std::min(kPostingsPerPage, postings.size() - first);
            pages.push_back({"search/" + name + ".js",
                             script(name, postingList(std::span(postings).subspan(first, count)))});
        }
        part[word] = Json::array({postings.size(), "p", key, std::move(firsts)});
    }
    for (std::size_t k = 0; k < wordPartCount; ++k) {
        const std::string name = sfmt("w-%zu", k);
        pages.push_back({"search/" + name + ".js", script(name, wordParts[k])});
    }

    return pages;
}

}  // namespace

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
    std::size_t at = 0;
    if (programLine) {
        while (at < line.size() && line[at] == ' ') ++at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    }
    // Most lines are ASCII: read byte by byte, without decoding them.
    if (std::ranges::all_of(line.substr(at), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string word;
        const auto finish = [&] {
            if (word.size() >= 2) words.push_back(word);
            word.clear();
        };
        for (; at < line.size(); ++at) {
            if (wordCharacter(static_cast<unsigned char>(line[at]))) {
                word += static_cast<char>(upper(static_cast<unsigned char>(line[at])));
            } else {
                finish();
            }
        }
        finish();
        return words;
    }
    const std::vector<char32_t> characters = utf8CodePoints(line.substr(at));
    std::u32string word;
    const auto finish = [&] {
        if (word.size() >= 2) {
            std::string text;
            for (char32_t c : word) text += codePointToUtf8(c);
            words.push_back(std::move(text));
        }
        word.clear();
    };
    for (const char32_t c : characters) {
        if (wordCharacter(c)) {
            word += upper(c);
        } else {
            finish();
        }
    }
    finish();
    return words;
}

std::vector<SitePage> searchData(const std::vector<ImageSummary>& images) {
    std::vector<SitePage> pages;

    std::vector<const FileSummary*> files;
    std::vector<const ImageSummary*> owners;
    for (const ImageSummary& image : images) {
        for (const FileSummary& file : image.files) {
            files.push_back(&file);
            owners.push_back(&image);
        }
    }

    // The file table.
    for (std::size_t first = 0; first < files.size(); first += kFilesPerPart) {
        Json rows = Json::array();
        for (std::size_t id = first; id < std::min(files.size(), first + kFilesPerPart); ++id) {
            const FileSummary& file = *files[id];
            rows.push_back({file.href, owners[id]->path, file.platter, file.name, formatName(file.format),
                            file.scratched ? 1 : 0});
        }
        const std::string name = sfmt("f-%zu", first / kFilesPerPart);
        pages.push_back({"search/" + name + ".js", script(name, rows)});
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
        pages.push_back({"search/n-" + part + ".js", script("n-" + part, entries)});
    }
    for (std::size_t k = 0; k < listPartCount; ++k) {
        const std::string name = sfmt("np-%zu", k);
        pages.push_back({"search/" + name + ".js", script(name, listParts[k])});
    }

    // The word index is the largest part of the work: it is made beside the rest.
    std::size_t wordPartCount = 0;
    std::future<std::vector<SitePage>> wordPages =
        std::async(std::launch::async, [&] { return wordIndex(files, wordPartCount); });

    // Listing text, in parts of about the same size.
    std::size_t textParts = 0;
    Json textPart = Json::array();
    std::size_t textBytes = 0;
    const auto flushText = [&] {
        const std::string name = sfmt("t-%zu", textParts++);
        pages.push_back({"search/" + name + ".js", script(name, textPart)});
        textPart = Json::array();
        textBytes = 0;
    };
    for (std::size_t id = 0; id < files.size(); ++id) {
        const FileSummary& file = *files[id];
        if (file.lines.empty()) continue;
        textPart.push_back({id, file.format == SiteFormat::program ? 1 : 0, file.lines});
        for (const std::string& line : file.lines) textBytes += line.size() + 3;
        if (textBytes >= kTextPartBytes) flushText();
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
        pages.push_back({"search/" + name + ".js", script(name, vmediaParts[k])});
    }

    for (SitePage& page : wordPages.get()) pages.push_back(std::move(page));
    const Json meta = {{"files", files.size()},      {"filesPerPart", kFilesPerPart}, {"names", nameParts},
                       {"words", wordPartCount},     {"texts", textParts},            {"vmedia", vmediaPartCount},
                       {"images", images.size()}};
    pages.push_back({"search/meta.js", script("meta", meta)});
    return pages;
}
