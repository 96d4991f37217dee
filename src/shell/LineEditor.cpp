#include "shell/LineEditor.h"

#include <fcntl.h>
#include <histedit.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cwchar>

#include "support/interrupt.h"
#include "support/textutil.h"
#include "shell/commandLine.h"
#include "shell/terminal.h"

struct LineEditor::State {
    EditLine* editLine = nullptr;
    History* commands = nullptr;  // the command lines of this run
    History* nothing = nullptr;   // stays empty: questions have no history
    locale_t utf8 = nullptr;
    Completer completer;
    std::string prompt;
    Purpose purpose = Purpose::command;
    std::mbstate_t decoding{};
    bool inputClosed = false;
    // Ctrl-C came while a command line held text: the line is dropped and
    // read again, instead of the interrupt being given to the caller.
    bool lineDropped = false;
};

namespace {

// The terminal as it was before editing began, for every way out.
termios originalSettings{};
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;

// Signals that end the program: the terminal is restored before each takes
// its course. The first four are faults that happen again when the handler
// returns; the others come from outside and are raised again.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGHUP, SIGTERM, SIGQUIT};
struct sigaction previousActions[NSIG];

void restoreTerminal() { tcsetattr(STDIN_FILENO, TCSANOW, &originalSettings); }

void onFatalSignal(int number) {
    const int saved = errno;
    restoreTerminal();
    sigaction(number, &previousActions[number], nullptr);
    if (number != SIGSEGV && number != SIGBUS && number != SIGFPE && number != SIGILL) raise(number);
    errno = saved;
}

void onResize(int) { resized = 1; }

void installHandler(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // output under way goes on; a waiting poll still wakes
    sigaction(number, &action, nullptr);
}

// Ctrl-Z: the shell gets its terminal back as it was, and the line editor's
// settings return, with the line drawn again, when the program goes on.
void onStop(int) {
    const int saved = errno;
    termios editing{};
    const bool haveEditing = tcgetattr(STDIN_FILENO, &editing) == 0;
    restoreTerminal();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    installHandler(SIGTSTP, onStop);
    if (haveEditing) tcsetattr(STDIN_FILENO, TCSANOW, &editing);
    continued = 1;
    errno = saved;
}

void installSignalHandlers() {
    for (int number : kFatalSignals) {
        struct sigaction previous {};
        sigaction(number, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;  // a hangup ignored by nohup stays ignored
        previousActions[number] = previous;
        installHandler(number, onFatalSignal);
    }
    installHandler(SIGWINCH, onResize);
    installHandler(SIGTSTP, onStop);
}

void removeSignalHandlers() {
    for (int number : kFatalSignals) {
        struct sigaction current {};
        sigaction(number, nullptr, &current);
        if (current.sa_handler == onFatalSignal) sigaction(number, &previousActions[number], nullptr);
    }
    signal(SIGWINCH, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
}

LineEditor::State& stateOf(EditLine* editLine) {
    void* data = nullptr;
    el_get(editLine, EL_CLIENTDATA, &data);
    return *static_cast<LineEditor::State*>(data);
}

char* promptText(EditLine* editLine) { return stateOf(editLine).prompt.data(); }

// Reads the one byte that poll said is there, without waiting if it is gone:
// Ctrl-C makes the terminal discard what was typed ahead, and a read that
// waited then would wait past the interrupt. The terminal's flags are put
// back at once, since the shell shares them.
ssize_t readWithoutWaiting(char* byte) {
    const int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags < 0 || fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK) < 0) return ::read(STDIN_FILENO, byte, 1);
    const ssize_t got = ::read(STDIN_FILENO, byte, 1);
    const int readError = errno;
    fcntl(STDIN_FILENO, F_SETFL, flags);
    errno = readError;
    return got;
}

bool holdsText(EditLine* editLine) {
    const LineInfoW* line = el_wline(editLine);
    return line->lastchar != line->buffer;
}

// Ctrl-E: the editor's own key for the end of the line.
constexpr wchar_t kMoveToEnd = L'\x05';

// Reads one character of UTF-8 input, waking for an interrupt, a change of
// the window's size and a return from Ctrl-Z. Returns 1 with a character, 0
// at the end of input, -1 for an interrupt or an error.
int readCharacter(EditLine* editLine, wchar_t* character) {
    LineEditor::State& state = stateOf(editLine);
    while (true) {
        if (interrupt::pending()) {
            // Ctrl-C on a command line that holds text drops the line. The
            // cursor goes to its end first, so that the mark of the drop and
            // the new prompt come after all of it.
            if (state.purpose == LineEditor::Purpose::command && !state.lineDropped && holdsText(editLine)) {
                state.lineDropped = true;
                *character = kMoveToEnd;
                return 1;
            }
            errno = EINTR;
            return -1;
        }
        if (resized != 0) {
            resized = 0;
            el_resize(editLine);
        }
        if (continued != 0) {
            continued = 0;
            el_set(editLine, EL_REFRESH);
        }
        if (!waitForInput(STDIN_FILENO)) continue;
        char byte = 0;
        const ssize_t got = readWithoutWaiting(&byte);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            state.inputClosed = true;
            return got == 0 ? 0 : -1;
        }
        wchar_t decoded = 0;
        const std::size_t used = std::mbrtowc(&decoded, &byte, 1, &state.decoding);
        if (used == static_cast<std::size_t>(-2)) continue;  // more bytes of this character follow
        if (used == static_cast<std::size_t>(-1)) {          // not UTF-8: the byte is dropped
            state.decoding = std::mbstate_t{};
            continue;
        }
        *character = decoded;
        return 1;
    }
}

std::size_t terminalWidth() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void show(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// True when `count` choices are few enough to list at once, or the user
// answers the question before a long list with yes. An interrupt or the end
// of input says no; the interrupt is then taken as at the prompt.
bool choicesWanted(EditLine* editLine, std::size_t count) {
    const std::optional<std::string> question = choicesQuestion(count);
    if (!question) return true;
    show("\n" + *question);
    while (true) {
        wchar_t key = 0;
        if (el_wgetc(editLine, &key) <= 0 || interrupt::pending()) {
            show("\n");
            return false;
        }
        if (const std::optional<bool> answer = choicesAnswer(static_cast<char32_t>(key))) {
            if (!*answer) show("\n");
            return *answer;
        }
        show("\a");
    }
}

// Tab: completes the word before the cursor, or lists the choices below the
// line (asking first when they are many) and draws the line again.
unsigned char completeAtCursor(EditLine* editLine, int) {
    LineEditor::State& state = stateOf(editLine);
    if (state.purpose != LineEditor::Purpose::command || !state.completer) return CC_ERROR;
    const LineInfoW* line = el_wline(editLine);
    std::string before;
    for (const wchar_t* c = line->buffer; c < line->cursor; ++c) before += codePointToUtf8(static_cast<char32_t>(*c));
    Completion completion;
    try {
        completion = state.completer(before);
    } catch (...) {
        return CC_ERROR;
    }
    if (!completion.unchanged(before)) {
        el_deletestr(editLine, static_cast<int>(utf8Length(std::string_view(before).substr(completion.replaceFrom))));
        std::wstring inserted;
        for (const char32_t c : utf8CodePoints(completion.replacement)) inserted += static_cast<wchar_t>(c);
        if (!inserted.empty()) el_winsertstr(editLine, inserted.c_str());
        return CC_REFRESH;
    }
    if (completion.choices.empty()) return CC_REFRESH_BEEP;
    if (!choicesWanted(editLine, completion.choices.size())) return CC_REDISPLAY;
    std::string listing = "\n";
    for (const std::string& row : choiceColumns(completion.choices, terminalWidth())) listing += row + "\n";
    show(listing);
    return CC_REDISPLAY;
}

// Runs `work` with UTF-8 as the character set of this thread only: the
// editor reads and writes UTF-8, and the rest of the program keeps its locale.
template <typename Work>
auto inUtf8(locale_t utf8, Work work) {
    const locale_t previous = uselocale(utf8);
    struct Restore {
        locale_t previous;
        ~Restore() { uselocale(previous); }
    } restore{previous};
    return work();
}

}  // namespace

std::unique_ptr<LineEditor> LineEditor::forTerminal(Completer completer) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
    if (tcgetattr(STDIN_FILENO, &originalSettings) != 0) return nullptr;
    auto state = std::make_unique<State>();
    state->utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (state->utf8 == nullptr) return nullptr;
    // The key maps are made for the character set in force when they are set.
    const bool ready = inUtf8(state->utf8, [&state] {
        EditLine* const e = el_init("zarnutil", stdin, stdout, stderr);
        if (e == nullptr) return false;
        state->editLine = e;
        el_set(e, EL_EDITOR, "emacs");
        el_set(e, EL_CLIENTDATA, state.get());
        el_set(e, EL_PROMPT, promptText);
        el_set(e, EL_GETCFN, readCharacter);
        // The wide form keeps these names as they are; the narrow one copies them and never frees the copies.
        el_wset(e, EL_ADDFN, L"zarn-complete", L"Complete the word before the cursor", completeAtCursor);
        el_set(e, EL_BIND, "^I", "zarn-complete", nullptr);
        // As in readline: Ctrl-U deletes back to the start of the line, Ctrl-W the word before the cursor.
        el_set(e, EL_BIND, "^U", "vi-kill-line-prev", nullptr);
        el_set(e, EL_BIND, "^W", "ed-delete-prev-word", nullptr);
        // Home, End and Delete as the common terminals send them.
        for (const char* home : {"\033[1~", "\033[7~", "\033[H", "\033OH"}) {
            el_set(e, EL_BIND, home, "ed-move-to-beg", nullptr);
        }
        for (const char* end : {"\033[4~", "\033[8~", "\033[F", "\033OF"}) {
            el_set(e, EL_BIND, end, "ed-move-to-end", nullptr);
        }
        el_set(e, EL_BIND, "\033[3~", "ed-delete-next-char", nullptr);
        return true;
    });
    if (!ready) {
        freelocale(state->utf8);
        return nullptr;
    }
    state->completer = std::move(completer);
    state->commands = history_init();
    state->nothing = history_init();
    HistEvent event;
    history(state->commands, &event, H_SETSIZE, 1000);
    history(state->commands, &event, H_SETUNIQUE, 1);
    el_set(state->editLine, EL_HIST, history, state->commands);
    installSignalHandlers();
    return std::unique_ptr<LineEditor>(new LineEditor(std::move(state)));
}

LineEditor::LineEditor(std::unique_ptr<State> state) : state_(std::move(state)) {}

LineEditor::~LineEditor() {
    inUtf8(state_->utf8, [this] {
        el_end(state_->editLine);
        return 0;
    });
    history_end(state_->commands);
    history_end(state_->nothing);
    freelocale(state_->utf8);
    restoreTerminal();
    removeSignalHandlers();
}

bool LineEditor::inputClosed() const { return state_->inputClosed; }

LineReader::Status LineEditor::readLine(std::string_view prompt, Purpose purpose, std::string& line) {
    if (interrupt::pending()) {
        interrupt::clear();
        return LineReader::Status::Interrupted;
    }
    state_->prompt = prompt;
    state_->purpose = purpose;
    el_set(state_->editLine, EL_HIST, history, purpose == Purpose::command ? state_->commands : state_->nothing);
    console().flush();
    const char* got = nullptr;
    while (true) {
        state_->lineDropped = false;
        int count = 0;
        got = inUtf8(state_->utf8, [&] {
            // The terminal is set for editing before the prompt shows, so that
            // nothing typed after it is echoed or held back by the terminal itself.
            el_set(state_->editLine, EL_PREP_TERM, 1);
            return el_gets(state_->editLine, &count);
        });
        if (!interrupt::pending()) break;
        interrupt::clear();
        if (!state_->lineDropped) return LineReader::Status::Interrupted;
        // As in a Unix shell: the dropped line stays in sight, marked, and a
        // new prompt follows.
        std::fputs("^C\n", stdout);
        std::fflush(stdout);
    }
    if (got == nullptr) return LineReader::Status::EndOfInput;
    line = got;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (purpose == Purpose::command && !trimWhiteSpace(line).empty()) {
        HistEvent event;
        history(state_->commands, &event, H_ENTER, line.c_str());
    }
    return LineReader::Status::Line;
}
