#include "shell/zarnutil.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "disk/ZarnDisk.h"
#include "disk/imageSave.h"
#include "support/FileDescriptor.h"
#include "support/FileLock.h"
#include "support/interrupt.h"
#include "support/printer.h"
#include "support/textutil.h"
#include "shell/EndOfProgram.h"
#include "shell/LineEditor.h"
#include "shell/LineReader.h"
#include "shell/PrintedMessages.h"
#include "shell/Session.h"
#include "shell/commandLine.h"
#include "shell/completion.h"
#include "shell/commands.h"
#include "shell/metaCommands.h"
#include "shell/redirection.h"
#include "shell/terminal.h"

namespace {

// Tells on the error stream that output to standard output was lost; a
// reader of it that went away ends the program quietly instead.
void reportStandardOutputError(const OutputError& failure) {
    if (failure.code() == EPIPE) endAsReaderLeft();
    std::fprintf(stderr, "%s\n", failure.what());
}

// Tells that output was lost: for a redirection or the pager's file where
// the shell's errors go, on the error stream for standard output itself.
void reportOutputError(Session& session, const OutputError& failure) {
    session.couldNot();
    if (failure.isStandardOutput()) {
        reportStandardOutputError(failure);
        return;
    }
    try {
        session.errors(console()).line(failure.what());
    } catch (const OutputError&) {
        // Where errors go can't be written either (standard error closed or
        // full in one-shot mode): the exit status is all that is left to tell.
    }
}

// Flushes what the loop printed; when the console fails, the loop goes on all
// the same, as the image may hold unsaved changes.
void flushConsole(Session& session) {
    try {
        console().flush();
    } catch (const OutputError& failure) {
        reportOutputError(session, failure);
    }
}

}  // namespace

void command(Session& session, ZarnDisk& image, std::string_view line) {
    std::vector<std::string> words = splitCommandLine(line);
    if (words.empty()) return;
    const std::string commandWord = asciiLowercase(words.front());
    Redirection destination;
    if (!destination.open(words, image, session.errors(console()))) {
        session.couldNot();
        return;
    }

    // The words after the command word are its arguments, moved, not copied:
    // a line may hold millions of them. A line that was only a redirection
    // has no words left, and its command word is then unknown.
    if (!words.empty()) words.erase(words.begin());
    const Args& args = words;
    try {
        {
            std::optional<OutputRedirect> redirect;
            if (destination.file() != nullptr) redirect.emplace(destination.file(), destination.target());
            cmdDispatch(session, image, commandWord, args);
            // An interrupt that came while the command ran abandons it even when
            // the command finished without noticing.
            checkInterrupt();
            out().flush();
        }
        destination.finish();
    } catch (const Interrupted&) {
        destination.discard();
        console().flush();
        session.errors(console()).line("<<command interrupted>>");
        session.couldNot();
    } catch (const OutputError& failure) {
        destination.discard();
        reportOutputError(session, failure);
    } catch (...) {
        destination.discard();
        throw;
    }
}

namespace {

// The first line of the interactive banner: the program's name and version.
std::string bannerLine(const Session& session) { return session.basename + ", version 1.14, 2021/06/20"; }

enum class LoopEnd { Exit, Continue };

// Where the loop's lines come from: the line editor when standard input and
// output are a terminal; otherwise the input as it comes, after the prompt.
class ShellInput {
public:
    ShellInput(Session& session, ZarnDisk& image)
        : session_(session),
          editor_(LineEditor::forTerminal(
              [&session, &image](std::string_view text) { return completeWord(session, image, text); })) {}

    LineReader::Status read(std::string_view prompt, LineEditor::Purpose purpose, std::string& line) {
        if (editor_) return editor_->readLine(prompt, purpose, line);
        console().text(prompt);
        flushConsole(session_);
        return reader_.readLine(line);
    }
    // True when the user at a terminal typed the end (Ctrl-D) or the
    // interrupt: they can still answer a question. Piped input that ended
    // can't.
    bool canAsk() const { return editor_ != nullptr && !editor_->inputClosed(); }

private:
    Session& session_;
    std::unique_ptr<LineEditor> editor_;
    LineReader reader_;
};

// Asks before leaving with unsaved changes.
LoopEnd confirmExit(ZarnDisk& image, ShellInput& input) {
    if (!image.isDirty()) return LoopEnd::Exit;
    console().line("Warning: the disk image has been modified without being saved.");
    while (true) {
        std::string answer;
        switch (input.read("Do you really want to exit (y/n)? ", LineEditor::Purpose::answer, answer)) {
            case LineReader::Status::Interrupted:
                console().line();
                console().line("<<<command interrupted>>>");
                return LoopEnd::Continue;
            case LineReader::Status::EndOfInput:
                console().line();
                // Ctrl-D typed at the question keeps the changes, as "n" does.
                if (input.canAsk()) {
                    console().line("Use the 'save' command to save changes");
                    return LoopEnd::Continue;
                }
                console().line("Warning: changes were not saved");
                return LoopEnd::Exit;
            case LineReader::Status::Line:
                break;
        }
        answer = asciiLowercase(trimWhiteSpace(answer));
        if (answer == "y" || answer == "yes") return LoopEnd::Exit;
        if (answer == "n" || answer == "no") {
            console().line("Use the 'save' command to save changes");
            return LoopEnd::Continue;
        }
    }
}

int interactive(Session& session, ZarnDisk& image) {
    console().line(bannerLine(session));
    console().line("Type \"help\" to see all commands");
    ShellInput input(session, image);
    while (true) {
        const std::string prompt =
            image.numPlatters() > 1 ? sfmt("zarn/%d>", session.default_platter + 1) : std::string("zarn>");
        std::string line;
        const LineReader::Status status = input.read(prompt, LineEditor::Purpose::command, line);
        if (status != LineReader::Status::Line) {
            // At a terminal, Ctrl-C and Ctrl-D at the prompt leave as "exit"
            // does; piped input ends the program at once.
            if (input.canAsk()) {
                console().line();
                if (confirmExit(image, input) == LoopEnd::Exit) return 0;
                continue;
            }
            if (status == LineReader::Status::Interrupted) return 0;
            console().line();
            if (image.isDirty()) console().line("Warning: changes were not saved");
            return 0;
        }
        try {
            command(session, image, line);
        } catch (const EndOfProgram&) {
            console().flush();
            if (confirmExit(image, input) == LoopEnd::Exit) return 0;
        } catch (const Interrupted&) {
            console().line("<<<command interrupted>>>");
        } catch (const OutputError& failure) {
            reportOutputError(session, failure);
        } catch (const std::exception&) {
            console().line("<<<internal error>>> sorry about that");
        }
        flushConsole(session);
    }
}

// `lock` is the lock on the image file that a one-shot command with "-save"
// holds from before the image is read to the end of its save.
int oneShot(Session& session, ZarnDisk& image, const std::vector<std::string>& words, bool save,
            const FileLock* lock) {
    std::string line;
    for (const std::string& word : words) line += "\"" + word + "\" ";
    try {
        command(session, image, line);
    } catch (const EndOfProgram&) {
        return session.exitStatus;
    } catch (const OutputError&) {
        throw;
    } catch (const std::exception& failure) {
        session.refuse("<<<internal error>>> sorry about that");
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    holdInterrupts();
    if (!image.isDirty()) return session.exitStatus;
    // The change that was asked for is lost unless it is saved.
    if (!save) {
        session.refuse("Warning: changes were not saved");
        return session.exitStatus;
    }
    if (!saveAndReport(image, std::nullopt, session.errors(console()), lock)) session.couldNot();
    return session.exitStatus;
}

// Takes the first occurrence of `flag` out of the arguments.
bool takeFlag(std::vector<std::string>& args, std::string_view flag) {
    auto found = std::find(args.begin(), args.end(), flag);
    if (found == args.end()) return false;
    args.erase(found);
    return true;
}

int run(Session& session, const std::vector<std::string>& arguments) {
    try {
        registerAllCommands();
        const std::string invoked = arguments.empty() ? "zarnutil" : arguments.front();
        session.basename = std::filesystem::path(invoked).filename().string();

        std::vector<std::string> args(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
        // A Unix tool's own requests, as the first argument only: an image of
        // such a name is still reached as "./--help".
        if (!args.empty() && (args.front() == "-h" || args.front() == "--help")) {
            cmdUsage(session);
            return 0;
        }
        if (!args.empty() && args.front() == "--version") {
            console().line(bannerLine(session));
            return 0;
        }
        session.generate_html = takeFlag(args, "-html");
        const bool save = takeFlag(args, "-save");
        // Without an image there is no mode to run in: the usage is an error.
        session.oneShot = args.size() != 1;
        if (args.empty()) {
            OutputRedirect toErrors(session.errors(console()));
            usage(session, false);
            return 1;
        }

        std::string path = args.front();
        if (session.generate_html) path = formDecode(path);
        // The file system would read a decoded path only up to a NUL ("%00"):
        // another file than the one named, which a save would replace.
        if (path.find('\0') != std::string::npos) {
            session.errors(console()).line("The image path holds a NUL byte, which no file name can hold");
            return 1;
        }
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            session.errors(console()).line("File not found: " + path);
            return 1;
        }
        if (const std::optional<std::string> notice = unfinishedSaveNotice(path)) {
            std::fprintf(stderr, "Warning: %s\n", notice->c_str());
        }
        // A one-shot change that is saved locks the file before reading it: a
        // change that another program makes meanwhile waits, and is kept.
        std::optional<FileLock> lock;
        if (save && args.size() > 1) {
            try {
                lock = FileLock::take(path);
            } catch (const LockBusy&) {
                session.errors(console()).line("Not run: " + path + " is being changed by another program; try again");
                return 1;
            } catch (const std::system_error&) {
                // Not locked; the save still refuses a file changed meanwhile.
            }
        }
        ZarnDisk image;
        try {
            // The image says why it can't be read, before the line below.
            PrintedMessages whyNot(session.errors(console()));
            image.read(path, whyNot);
        } catch (const std::exception&) {
            session.errors(console()).line("Couldn't open " + path + " as a Zarn image");
            return 1;
        }

        std::vector<std::string> missing;
        for (int p = 0; p < image.numPlatters(); ++p) {
            if (!image.catalog[p].hasCatalog()) missing.push_back(std::to_string(p + 1));
        }
        if (missing.size() == static_cast<std::size_t>(image.numPlatters())) {
            console().line("This disk doesn't have any catalog structure.");
            console().line("Some commands will not be useful for this disk.");
        } else if (!missing.empty()) {
            std::string joined;
            for (const std::string& n : missing) joined += (joined.empty() ? "" : ", ") + n;
            console().line("These platters have no catalog: " + joined);
            console().line("Some commands will not be useful for those platters.");
        }

        installInterruptHandler();
        // A save past the file-size limit, or into a pipe whose reader went
        // away, then fails with a message instead of ending the program and
        // losing the unsaved image.
        ::signal(SIGXFSZ, SIG_IGN);
        ::signal(SIGPIPE, SIG_IGN);
        if (args.size() > 1) {
            return oneShot(session, image, std::vector<std::string>(args.begin() + 1, args.end()), save,
                           lock ? &*lock : nullptr);
        }
        return interactive(session, image);
    } catch (const EndOfProgram&) {
        return 0;
    } catch (const Interrupted&) {
        return 0;  // an interrupt outside any command ends the program, as at the prompt
    }
}

}  // namespace

int mainloop(const std::vector<std::string>& arguments) {
    openStandardDescriptors();
    Session session;
    int status = 0;
    try {
        status = run(session, arguments);
    } catch (const OutputError& failure) {
        reportOutputError(session, failure);
        status = session.exitStatus;
    }
    // What standard output still holds must reach it too.
    try {
        console().flush();
    } catch (const OutputError& failure) {
        reportOutputError(session, failure);
        status = session.exitStatus;
    }
    return status;
}

int closeStandardOutput(int status) {
    if (std::fclose(stdout) != 0 && errno != EBADF) {
        reportStandardOutputError(OutputError::onStandardOutput(errno));
        return 1;
    }
    return status;
}
