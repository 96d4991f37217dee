/*
 * Works out what the word before the cursor may become. completeWord cuts the line with openWordAt
 * and asks candidatesFor for the words that fit that position: command names, host paths after a
 * redirection or for some commands, catalog names of the selected platters, or fixed flags. It
 * keeps those whose typed or shown form begins with what was typed. One match replaces the word
 * whole, several extend it to their common beginning, and when that gains nothing their shown
 * forms become the choices, which choiceColumns lays out for the terminal.
 */
#include "shell/completion.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>

#include "disk/Catalog.h"
#include "disk/ZarnDisk.h"
#include "disk/ZarnFilename.h"
#include "support/textutil.h"
#include "shell/Session.h"
#include "shell/commandLine.h"
#include "shell/commands.h"

namespace {

// One word that may be typed, and how it is shown among the choices.
struct Candidate {
    // word is what goes into the line; shown is what the choices list, and typing either form
    // matches.
    std::string word;
    std::string shown;
    bool endsWord = true;  // false for a folder, whose path goes on
};

// The splitter cuts an unquoted word at white space, ">" and "|".
bool needsQuotes(std::string_view word) {
    return std::any_of(word.begin(), word.end(), [](char c) {
        return c == '>' || c == '|' || std::isspace(static_cast<unsigned char>(c)) != 0;
    });
}

std::vector<Candidate> fixedWords(std::initializer_list<const char*> words) {
    std::vector<Candidate> result;
    for (const char* word : words) result.push_back({word, word});
    return result;
}

// Primary names and aliases alike, each map in its own sorted order.
std::vector<Candidate> commandWords() {
    std::vector<Candidate> result;
    for (const auto* table : {&cmdSet(), &cmdSetAliases()}) {
        for (const auto& entry : *table) result.push_back({entry.first, entry.first});
    }
    return result;
}

// The platters whose catalog names the command word's suffix (or the default
// platter) selects; none for a suffix that the dispatcher would refuse.
std::vector<int> plattersOf(const Session& session, const ZarnDisk& image, const CommandWord& word) {
    // A refused suffix gives no platters, so no catalog names are offered for a command that would
    // not run.
    if (!word.platterSuffix) return {session.default_platter};
    return platterSelection(image, *word.platterSuffix).platters;
}

// A catalog name as a pattern can hold it: "?" stands for each character
// that can't be typed in one.
std::string typedName(const std::string& name) {
    // Each code point outside printable ASCII, and each double quote, becomes one "?", so an
    // accented letter of two bytes gives a single "?".
    std::string typed;
    for (const char32_t c : utf8CodePoints(name)) {
        typed += (c >= 0x20 && c < 0x7F && c != '"') ? static_cast<char>(c) : '?';
    }
    return typed;
}

std::vector<Candidate> catalogNames(const ZarnDisk& image, const std::vector<int>& platters) {
    std::vector<Candidate> result;
    // A damaged catalog fails while it is read: completion then offers nothing.
    try {
        for (int p : platters) {
            // at() also throws for a platter index past the end, and the catch below turns that
            // into no candidates as well.
            const Catalog& catalog = image.catalog.at(p);
            if (!catalog.hasCatalog()) continue;
            for (const ZarnFilename& name : catalog.allFilenames()) {
                const std::string text = name.asStr();
                std::string shown;
                for (const char32_t c : utf8CodePoints(text)) {
                    // The shown form keeps characters beyond ASCII as UTF-8 and replaces only
                    // control characters and DEL.
                    shown += c < 0x20 || c == 0x7F ? std::string("?") : codePointToUtf8(c);
                }
                result.push_back({typedName(text), shown});
            }
        }
    } catch (...) {
        result.clear();
    }
    return result;
}

// The entries of the folder that the typed path names, as paths that go on
// from it. A name that can't be typed on a command line (a double quote, a
// control character, bytes that aren't UTF-8) is left out.
std::vector<Candidate> hostPaths(const std::string& typed) {
    namespace fs = std::filesystem;
    // Example: "src/sh" gives folder "src/" and start "sh"; "notes" gives folder "" (the current
    // folder) and start "notes".
    const std::size_t slash = typed.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    const std::string start = typed.substr(folder.size());
    std::vector<Candidate> result;
    std::error_code error;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : fs::path(folder), error);
    // An error in opening or advancing the folder ends the loop quietly, keeping what was found so
    // far.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        // A name must begin with what was typed; names starting with "." are offered only once
        // something has been typed.
        if (name.rfind(start, 0) != 0 || (name.front() == '.' && start.empty())) continue;
        const bool typeable = std::none_of(name.begin(), name.end(), [](char c) {
            return c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        if (!typeable || !isValidUtf8(name)) continue;
        std::error_code ignored;
        // A failed check counts as not a folder, so the entry is completed as a file, with a
        // closing blank.
        const bool folderEntry = fs::is_directory(entries->path(), ignored);
        // A folder gets a trailing "/" and endsWord false, so completing it adds no closing quote
        // or blank and the next completion goes on inside it.
        result.push_back({folder + name + (folderEntry ? "/" : ""), name + (folderEntry ? "/" : ""), !folderEntry});
    }
    return result;
}

// What may stand in the open word, from the words before it.
std::vector<Candidate> candidatesFor(const Session& session, const ZarnDisk& image, const OpenWord& open) {
    // The last word decides first: after ">" or ">>" a host path, after "|" only "more"; a
    // redirection anywhere earlier means the command's own words are over.
    const std::vector<std::string>& words = open.words;
    if (words.empty()) return commandWords();
    if (words.back() == ">" || words.back() == ">>") return hostPaths(open.text);
    if (words.back() == "|") return fixedWords({"more"});
    if (std::any_of(words.begin(), words.end(), isRedirectionOperator)) return {};

    // The command word is lowercased as the dispatcher receives it, its suffix picks the platters
    // for catalog names, and an alias resolves to its primary name so each rule below is written
    // once.
    const CommandWord word = splitCommandWord(asciiLowercase(words.front()));
    const cmdTemplate* const command = findCommand(word.name);
    if (command == nullptr) return {};
    const std::string name = commandNames(*command).front();
    const std::vector<std::string> args(words.begin() + 1, words.end());
    // A flag is offered only while an unquoted word starts with "-".
    const bool flagTyped = !open.quoted && open.text.rfind('-', 0) == 0;

    if (name == "cat") {
        // cat offers its flags only while every earlier argument is one of them; any other case
        // gives catalog names.
        const bool onlyFlags = std::all_of(args.begin(), args.end(),
                                           [](const std::string& a) { return a == "-s" || a == "-u" || a == "-r"; });
        if (flagTyped && onlyFlags) return fixedWords({"-r", "-s", "-u"});
        return catalogNames(image, plattersOf(session, image, word));
    }
    if (name == "list" || name == "listd" || name == "dump") {
        // These commands complete only their first argument.
        return args.empty() ? catalogNames(image, plattersOf(session, image, word)) : std::vector<Candidate>{};
    }
    if (name == "compare") {
        if (flagTyped) return fixedWords({"-c", "-context", "-v", "-verbose"});
        // The first argument that is not a flag is the host side: until one is typed compare
        // completes host paths, and catalog names after it.
        const bool secondSideTyped = std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a != "-v" && a != "-verbose" && a != "-c" && a != "-context";
        });
        return secondSideTyped ? catalogNames(image, plattersOf(session, image, word)) : hostPaths(open.text);
    }
    // Every other command completes only its first argument, except scan, which after "-all" still
    // offers "-bad".
    if (!args.empty() && !(name == "scan" && args == std::vector<std::string>{"-all"})) return {};
    if (name == "save") return hostPaths(open.text);
    if (name == "wp") return fixedWords({"off", "on"});
    if (name == "index") return fixedWords({"new", "old"});
    if (name == "scan") return args.empty() ? fixedWords({"-all", "-bad"}) : fixedWords({"-bad"});
    if (name == "help") return commandWords();
    return {};
}

// The longest beginning that all the words share, cut back to whole characters.
std::string commonBeginning(const std::vector<Candidate>& candidates) {
    // std::mismatch cuts common down to the part it shares with each candidate in turn.
    std::string common = candidates.front().word;
    for (const Candidate& c : candidates) {
        const auto [a, b] = std::mismatch(common.begin(), common.end(), c.word.begin(), c.word.end());
        common.erase(a, common.end());
    }
    while (!common.empty() && (static_cast<unsigned char>(common.back()) & 0xC0) == 0x80) common.pop_back();
    if (!common.empty() && (static_cast<unsigned char>(common.back()) & 0xC0) == 0xC0) common.pop_back();
    return common;
}

}  // namespace

Completion completeWord(const Session& session, const ZarnDisk& image, std::string_view textBeforeCursor) {
    // With no open word, as right after a closing quote, the empty replacement at the cursor
    // leaves the text as it was.
    Completion unchanged{textBeforeCursor.size(), "", {}};
    const std::optional<OpenWord> open = openWordAt(textBeforeCursor);
    if (!open) return unchanged;

    // Command words are typed in any case; the rest matches as typed or as shown.
    const bool commandWord = open->words.empty();
    // Only the command word is matched lowercased, as cmdDispatch lowercases it.
    const std::string typed = commandWord ? asciiLowercase(open->text) : open->text;
    std::vector<Candidate> matching;
    std::set<std::string> seen;
    for (Candidate& c : candidatesFor(session, image, *open)) {
        // A candidate matches by either form; seen drops a later one with the same typed word,
        // such as the same catalog name on two platters.
        if (c.word.rfind(typed, 0) != 0 && c.shown.rfind(typed, 0) != 0) continue;
        if (seen.insert(c.word).second) matching.push_back(std::move(c));
    }
    // The default replacement is the word as typed, from its opening quote on, so returning it
    // unchanged alters nothing.
    Completion result{open->start, std::string(textBeforeCursor.substr(open->start)), {}};
    if (matching.empty()) return result;

    if (matching.size() == 1) {
        const Candidate& only = matching.front();
        // Example: the open quoted text "my f" with "my file" as the only match gives "\"my file\"
        // "; the opening quote is written again because the replacement starts at open->start.
        const bool quote = open->quoted || needsQuotes(only.word);
        const std::string mark = quote ? "\"" : "";
        result.replacement = mark + only.word + (only.endsWord ? mark + " " : "");
        return result;
    }
    const std::string common = commonBeginning(matching);
    // Equal length with different text happens when what was typed matched the shown forms rather
    // than the typed ones; the typed form then takes its place.
    if (common.size() > typed.size() || (common.size() == typed.size() && common != typed)) {
        // The common part is not a whole word, so no closing quote or blank is added, only an
        // opening quote once it needs one.
        const std::string mark = open->quoted || needsQuotes(common) ? "\"" : "";
        result.replacement = mark + common;
        return result;
    }
    std::set<std::string> shown;
    // The set sorts the shown forms and merges equal ones, such as two names that show alike.
    for (const Candidate& c : matching) shown.insert(c.shown);
    result.choices.assign(shown.begin(), shown.end());
    return result;
}

std::vector<std::string> choiceColumns(const std::vector<std::string>& choices, std::size_t width) {
    // Example: five choices at most 4 wide on a width of 20 give columns of 6, three columns and
    // two rows, so row 0 holds choices 0, 2, 4 and row 1 holds 1, 3; an empty list gives no lines.
    std::size_t widest = 0;
    for (const std::string& c : choices) widest = std::max(widest, utf8Length(c));
    const std::size_t columnWidth = widest + 2;
    // At least one column, even when a choice is wider than the terminal.
    const std::size_t columns = std::max<std::size_t>(1, width / columnWidth);
    const std::size_t rows = (choices.size() + columns - 1) / columns;
    std::vector<std::string> lines;
    for (std::size_t row = 0; row < rows; ++row) {
        std::string line;
        for (std::size_t column = 0; column < columns; ++column) {
            const std::size_t index = column * rows + row;
            if (index >= choices.size()) break;
            // The last text of each row is not padded, so lines carry no trailing blanks.
            const bool last = column + 1 == columns || index + rows >= choices.size();
            line += last ? choices[index] : padRight(choices[index], columnWidth);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}
