// Reading lines at a terminal with editing, history and Tab completion
// (libedit). Used only when standard input and output are both a terminal;
// otherwise the shell reads its input with LineReader, byte for byte.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/LineReader.h"
#include "shell/completion.h"

class LineEditor {
public:
    // Gives the completion of the text before the cursor.
    using Completer = std::function<Completion(std::string_view textBeforeCursor)>;
    enum class Purpose {
        command,  // a command line: kept in this run's history, Tab completes
        answer,   // an answer to a question: no history, no completion
    };

    // A line editor on the terminal of standard input and output, or none
    // when either of them is not a terminal.
    static std::unique_ptr<LineEditor> forTerminal(Completer completer);
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // Shows the prompt and reads one line, without its line break. An
    // interrupt while waiting gives Interrupted; Ctrl-D on an empty line
    // gives EndOfInput.
    LineReader::Status readLine(std::string_view prompt, Purpose purpose, std::string& line);
    // True once the terminal itself has ended the input (it hung up or
    // failed), as opposed to Ctrl-D typed on an empty line.
    bool inputClosed() const;

    struct State;

private:
    explicit LineEditor(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
