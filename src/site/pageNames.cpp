/*
 * Turns catalog names, image paths and listing line numbers into page names, folder names and
 * anchors. Catalog names are mapped byte by byte so that upper and lower case never collide, while
 * image paths stay as they are when plain and otherwise get a hash of the whole path. Both avoid
 * Windows device names.
 */
#include "site/pageNames.h"

#include <array>
#include <charconv>
#include <iterator>

#include "support/Sha256.h"
#include "support/format.h"

namespace {

// Names that Windows reserves for devices, whatever follows them after a dot.
bool reservedOnWindows(std::string_view name) {
    // Only the part before the first dot is compared; with no dot, find gives npos and the whole
    // name is taken.
    std::string base(name.substr(0, name.find('.')));
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : kDevices) {
        if (base == device) return true;
    }
    // Matches COM1 to COM9 and LPT1 to LPT9; "COM0" does not match.
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
           base[3] <= '9';
}

bool plainPathCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

}  // namespace

std::string catalogPageName(std::string_view nameBytes) {
    if (nameBytes.empty()) return "_";
    std::string page;
    for (char ch : nameBytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            page += static_cast<char>(c);
        } else if (c >= 'a' && c <= 'z') {
            // "a" becomes "-a", so it stays apart from "A" on a file system that ignores case.
            page += '-';
            page += static_cast<char>(c);
        } else {
            // For example "/" (0x2F) becomes "_2F".
            page += sfmt("_%02X", c);
        }
    }
    // The check runs on the mapped name, so "CON" becomes "CON_", while "con" is already "-c-o-n".
    if (reservedOnWindows(page)) page += '_';
    return page;
}

std::string imageFolderName(std::string_view path) {
    bool plain = !path.empty() && path.front() != '.' && path.front() != '-' && path.size() <= 100 &&
                 !reservedOnWindows(path);
    // plainPathCharacter excludes "/", so any path with a folder in it takes the hashed form
    // below.
    for (char c : path) plain = plain && plainPathCharacter(c);
    if (plain) return std::string(path);

    std::string readable;
    for (char c : path) {
        if (readable.size() == 60) break;
        if (c >= 'A' && c <= 'Z') {
            readable += static_cast<char>(c - 'A' + 'a');
        } else if (c == '/') {
            readable += '_';
        } else {
            readable += plainPathCharacter(c) ? c : '-';
        }
    }
    if (!readable.empty() && readable.front() == '.') readable.front() = '-';
    // The hash covers the full path, so paths that truncate or map to the same readable text still
    // differ.
    return readable + "~" + sha256Hex(path).substr(0, 10);
}

std::string lineAnchor(long number) {
    // Without a formatted string: every line of every listing has one.
    char text[24] = {'L'};
    const auto end = std::to_chars(text + 1, std::end(text), number).ptr;
    return std::string(text, end);
}
