/*
 * Splits a typed command line into words, and finds the word that Tab completion should extend.
 * Double quotes group text into one word, verbatim. Outside quotes, words split at blanks, and the
 * redirection operators ">", ">>" and "|" become words of their own even without blanks around
 * them. openWordAt uses the same rules on the text before the cursor, returning the finished
 * words, where the open word starts and whether it is quoted.
 */
#include "shell/commandLine.h"

#include <algorithm>
#include <cctype>

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool endsPiece(char c) { return c == '>' || c == '|' || isBlank(c); }

// Splits a plain word at the redirection operators (">>" before ">") and at
// white space; the text between them goes over in whole pieces.
void splitPlainWord(std::string_view word, std::vector<std::string>& words) {
    std::size_t i = 0;
    while (i < word.size()) {
        // A piece ends at ">", "|" or any white space, including tabs, which reach here because
        // the caller splits only at spaces and quotes.
        const auto pieceEnd = std::find_if(word.begin() + static_cast<std::ptrdiff_t>(i), word.end(), endsPiece);
        const auto end = static_cast<std::size_t>(pieceEnd - word.begin());
        if (end > i) words.emplace_back(word.substr(i, end - i));
        if (end == word.size()) break;
        // ">>" is matched before ">", so "a>>b|c" gives "a", ">>", "b", "|", "c".
        if (word.compare(end, 2, ">>") == 0) {
            words.emplace_back(">>");
            i = end + 2;
        } else {
            // White space ends a piece but is dropped, never kept as a word.
            if (word[end] == '>' || word[end] == '|') words.emplace_back(1, word[end]);
            i = end + 1;
        }
    }
}

}  // namespace

std::string trimWhiteSpace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> splitCommandLine(std::string_view rawLine) {
    const std::string line = trimWhiteSpace(rawLine);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        // A quoted span becomes one word as is, including blanks and ">"; an empty pair "" gives
        // an empty word.
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close != std::string::npos) {
                words.push_back(line.substr(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
        }
        if (line[i] != ' ' && line[i] != '"') {
            const std::size_t end = std::min(line.find_first_of(" \"", i), line.size());
            splitPlainWord(std::string_view(line).substr(i, end - i), words);
            i = end;
            continue;
        }
        // An unpaired quote is skipped, and the text after it is split as plain words.
        ++i;  // a blank, or a double quote without a partner
    }
    return words;
}

bool isRedirectionOperator(std::string_view word) { return word == ">" || word == ">>" || word == "|"; }

std::optional<OpenWord> openWordAt(std::string_view text) {
    OpenWord open;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) {
                open.start = i;
                open.quoted = true;
                open.text = text.substr(i + 1);
                return open;
            }
            // A quote closed right at the cursor leaves no open word to complete.
            if (close + 1 == text.size()) return std::nullopt;
            open.words.emplace_back(text.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        if (text[i] != ' ') {
            std::size_t end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != '"') ++end;
            if (end < text.size()) {
                splitPlainWord(text.substr(i, end - i), open.words);
                i = end;
                continue;
            }
            // The plain word reaches the cursor: its last piece is the open word.
            std::size_t pieceStart = i;
            for (std::size_t j = i; j < end; ++j) {
                if (endsPiece(text[j])) pieceStart = j + 1;
            }
            splitPlainWord(text.substr(i, pieceStart - i), open.words);
            open.start = pieceStart;
            open.text = text.substr(pieceStart);
            return open;
        }
        ++i;
    }
    // When the text is empty or ends in a blank or a closed quote, the open word is empty and
    // starts at the cursor.
    open.start = text.size();
    return open;
}
