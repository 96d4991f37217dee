// Tab completion of the word before the cursor on a command line typed at the
// prompt, from what the program knows at that moment: the command table, the
// catalog of the platter the command will work on, the host's folders, and
// the fixed words of the commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ZarnDisk;
struct Session;

// How the word before the cursor changes.
struct Completion {
    std::size_t replaceFrom = 0;  // where the word begins in the text before the cursor
    std::string replacement;      // what takes the place of the text from there to the cursor
    // The candidates as they are shown, sorted, when the word can't be taken
    // further; empty otherwise.
    std::vector<std::string> choices;

    // True when the text before the cursor stays as it was.
    bool unchanged(std::string_view textBeforeCursor) const {
        return textBeforeCursor.substr(replaceFrom) == replacement;
    }
};

// The completion of the word that ends at the end of `textBeforeCursor`. A
// single candidate completes the word (closing a quote it needs, and then a
// blank, but not after a folder's "/"); several extend it to their longest
// common beginning, or when they can't, are given as the choices. A word
// that needs double quotes (a blank, ">" or "|" in it) gets them. Catalog
// names are typed with "?" for each character that a pattern can't hold
// (beyond ASCII, a control character, a double quote) and shown as UTF-8.
Completion completeWord(const Session& session, const ZarnDisk& image, std::string_view textBeforeCursor);

// The choices laid out in columns, sorted down each column, for a terminal
// `width` characters wide: one text per line, each without a line break.
std::vector<std::string> choiceColumns(const std::vector<std::string>& choices, std::size_t width);

// As readline does, more choices than this are listed only when the user
// says yes to a question.
inline constexpr std::size_t kChoicesShownWithoutAsking = 100;
// The question before `count` choices are listed, or none when they are
// listed at once.
std::optional<std::string> choicesQuestion(std::size_t count);
// The answer that a key gives to that question: "y", "Y" and the blank say
// yes; "n", "N", Backspace and Delete say no; other keys say nothing.
std::optional<bool> choicesAnswer(char32_t key);
