// Splitting a typed command line into words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits a command line into words: double-quoted words lose their quotes,
// and the redirection operators ">", ">>" and "|" outside quotes are words
// of their own.
std::vector<std::string> splitCommandLine(std::string_view line);

// The text without the white space at either end.
std::string trimWhiteSpace(std::string_view text);
