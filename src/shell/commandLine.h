// Splitting a typed command line into words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Splits a command line into words: double-quoted words lose their quotes,
// and the redirection operators ">", ">>" and "|" outside quotes are words
// of their own.
std::vector<std::string> splitCommandLine(std::string_view line);

// True for the words ">", ">>" and "|", which redirect a command's output.
bool isRedirectionOperator(std::string_view word);

// The text without the white space at either end.
std::string trimWhiteSpace(std::string_view text);

// A line typed up to the cursor, cut as splitCommandLine cuts it: the words
// before the cursor, and the word the cursor stands in (maybe empty).
struct OpenWord {
    std::vector<std::string> words;  // the words before it
    std::size_t start = 0;           // where it begins in the line: at its opening quote, if any
    bool quoted = false;             // it began with a double quote that is not yet closed
    std::string text;                // its text so far, without the quote
};

// The open word at the end of `textBeforeCursor`; nothing when the cursor
// stands right after a closing quote, where no word is open.
std::optional<OpenWord> openWordAt(std::string_view textBeforeCursor);
