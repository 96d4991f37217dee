#include "shell/zarnutil.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "disk/interrupt.h"
#include "disk/printer.h"
#include "disk/textutil.h"
#include "disk/zarnlib.h"
#include "shell/EndOfProgram.h"
#include "shell/LineReader.h"
#include "shell/commands.h"
#include "shell/metaCommands.h"
#include "shell/terminal.h"

extern char** environ;

namespace zarnutil {
int default_platter = 0;
bool generate_html = false;
std::string basename;
}  // namespace zarnutil

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// Splits a plain word at the redirection operators (">>" before ">") and at white space.
void splitPlainWord(std::string_view word, std::vector<std::string>& words) {
    std::string piece;
    auto flush = [&] {
        if (!piece.empty()) words.push_back(std::move(piece));
        piece.clear();
    };
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word.compare(i, 2, ">>") == 0) {
            flush();
            words.emplace_back(">>");
            ++i;
        } else if (word[i] == '>' || word[i] == '|') {
            flush();
            words.emplace_back(1, word[i]);
        } else if (isBlank(word[i])) {
            flush();
        } else {
            piece += word[i];
        }
    }
    flush();
}

// Runs "more <path>" directly (no command shell parses the path) and waits for it.
// Like system(3), the parent ignores the interrupt while the pager owns the terminal.
void runPager(const std::string& path) {
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &previous);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::string program = "more";
    std::string argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int failure = posix_spawnp(&child, "more", nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        std::fprintf(stderr, "more: %s\n", std::strerror(failure));
    } else {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &previous, nullptr);
    interrupt::clear();
}

// The output destination of one command line, opened before the command runs.
struct Destination {
    std::FILE* file = nullptr;
    std::string pagerFile;  // the temporary file that the pager shows, if any

    void close() {
        if (file != nullptr) std::fclose(file);
        file = nullptr;
    }
    void discard() {
        close();
        if (!pagerFile.empty()) ::unlink(pagerFile.c_str());
        pagerFile.clear();
    }
};

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view rawLine) {
    const std::string line = trim(rawLine);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close != std::string::npos) {
                words.push_back(line.substr(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
        }
        if (line[i] != ' ' && line[i] != '"') {
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '"') ++end;
            splitPlainWord(std::string_view(line).substr(i, end - i), words);
            i = end;
            continue;
        }
        ++i;  // a blank, or a double quote without a partner
    }
    return words;
}

void command(ZarnDisk& image, std::string_view line) {
    std::vector<std::string> words = splitCommandLine(line);
    if (words.empty()) return;
    const std::string commandWord = asciiLowercase(words.front());

    std::vector<std::size_t> operators;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "|" || words[i] == ">" || words[i] == ">>") operators.push_back(i);
    }
    Destination destination;
    if (operators.size() > 1) {
        console().line("Too many redirection specifiers");
        return;
    }
    if (operators.size() == 1) {
        if (operators.front() + 2 != words.size()) {
            console().line("Illegal redirection syntax");
            return;
        }
        const std::string op = words[words.size() - 2];
        const std::string target = words.back();
        words.resize(words.size() - 2);
        if (op == "|") {
            if (target != "more") {
                console().line("Bad pipe command");
                return;
            }
            std::string pattern = (std::filesystem::temp_directory_path() / "zarnutil-more.XXXXXX").string();
            const int fd = mkstemp(pattern.data());  // created readable only by the user
            if (fd < 0 || (destination.file = fdopen(fd, "w")) == nullptr) {
                if (fd >= 0) {
                    ::close(fd);
                    ::unlink(pattern.c_str());
                }
                console().line("Couldn't create a temporary file for the pager");
                return;
            }
            destination.pagerFile = pattern;
        } else {
            destination.file = std::fopen(target.c_str(), op == ">" ? "w" : "a");
            if (destination.file == nullptr) {
                console().line("Couldn't open\"" + target + "\" for redirection");
                return;
            }
            std::setvbuf(destination.file, nullptr, _IOLBF, BUFSIZ);
        }
    }

    const Args args(words.size() > 1 ? words.begin() + 1 : words.end(), words.end());
    try {
        std::optional<OutputRedirect> redirect;
        if (destination.file != nullptr) redirect.emplace(destination.file);
        cmdDispatch(image, commandWord, args);
        // An interrupt that came while the command ran abandons it even when
        // the command finished without noticing.
        checkInterrupt();
    } catch (const Interrupted&) {
        destination.discard();
        console().flush();
        console().line("<<command interrupted>>");
        return;
    } catch (...) {
        destination.discard();
        throw;
    }
    destination.close();
    if (!destination.pagerFile.empty()) {
        console().flush();
        runPager(destination.pagerFile);
        destination.discard();
    }
}

namespace {

enum class LoopEnd { Exit, Continue };

// Asks before leaving with unsaved changes.
LoopEnd confirmExit(ZarnDisk& image, LineReader& input) {
    if (!image.isDirty()) return LoopEnd::Exit;
    console().line("Warning: the disk image has been modified without being saved.");
    while (true) {
        console().text("Do you really want to exit (y/n)? ");
        console().flush();
        std::string answer;
        switch (input.readLine(answer)) {
            case LineReader::Status::Interrupted:
                console().line();
                console().line("<<<command interrupted>>>");
                return LoopEnd::Continue;
            case LineReader::Status::EndOfInput:
                console().line();
                console().line("Warning: changes were not saved");
                return LoopEnd::Exit;
            case LineReader::Status::Line:
                break;
        }
        answer = asciiLowercase(trim(answer));
        if (answer == "y" || answer == "yes") return LoopEnd::Exit;
        if (answer == "n" || answer == "no") {
            console().line("Use the 'save' command to save changes");
            return LoopEnd::Continue;
        }
    }
}

int interactive(ZarnDisk& image) {
    console().line(zarnutil::basename + ", version 1.14, 2021/06/20");
    console().line("Type \"help\" to see all commands");
    LineReader input;
    while (true) {
        if (image.numPlatters() > 1) {
            console().text(sfmt("zarn/%d>", zarnutil::default_platter + 1));
        } else {
            console().text("zarn>");
        }
        console().flush();
        std::string line;
        const LineReader::Status status = input.readLine(line);
        if (status == LineReader::Status::Interrupted) return 0;
        if (status == LineReader::Status::EndOfInput) {
            console().line();
            if (image.isDirty()) console().line("Warning: changes were not saved");
            return 0;
        }
        try {
            command(image, line);
        } catch (const EndOfProgram&) {
            console().flush();
            if (confirmExit(image, input) == LoopEnd::Exit) return 0;
        } catch (const Interrupted&) {
            console().line("<<<command interrupted>>>");
        } catch (const std::exception&) {
            console().line("<<<internal error>>> sorry about that");
        }
        console().flush();
    }
}

int oneShot(ZarnDisk& image, const std::vector<std::string>& words, bool save) {
    std::string line;
    for (const std::string& word : words) line += "\"" + word + "\" ";
    try {
        command(image, line);
    } catch (const EndOfProgram&) {
        return 0;
    } catch (const std::exception& failure) {
        console().line("<<<internal error>>> sorry about that");
        console().flush();
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    holdInterrupts();
    if (!image.isDirty()) return 0;
    if (!save) {
        console().line("Warning: changes were not saved");
        return 0;
    }
    return saveImage(image, std::nullopt) ? 0 : 1;
}

// Takes the first occurrence of `flag` out of the arguments.
bool takeFlag(std::vector<std::string>& args, std::string_view flag) {
    auto found = std::find(args.begin(), args.end(), flag);
    if (found == args.end()) return false;
    args.erase(found);
    return true;
}

}  // namespace

int mainloop(const std::vector<std::string>& arguments) {
    struct FlushAtEnd {
        ~FlushAtEnd() { console().flush(); }
    } flushAtEnd;
    try {
        registerAllCommands();
        const std::string invoked = arguments.empty() ? "zarnutil" : arguments.front();
        zarnutil::basename = std::filesystem::path(invoked).filename().string();

        std::vector<std::string> args(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
        zarnutil::generate_html = takeFlag(args, "-html");
        const bool save = takeFlag(args, "-save");
        if (args.empty()) usage(true);

        std::string path = args.front();
        if (zarnutil::generate_html) path = formDecode(path);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            console().line("File not found: " + path);
            return 0;
        }
        ZarnDisk image;
        try {
            image.read(path);
        } catch (const std::exception&) {
            console().line("Couldn't open " + path + " as a Zarn image");
            return 0;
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
        // A save past the file-size limit then fails with a message instead of
        // ending the program and losing the unsaved image.
        ::signal(SIGXFSZ, SIG_IGN);
        if (args.size() > 1) return oneShot(image, std::vector<std::string>(args.begin() + 1, args.end()), save);
        return interactive(image);
    } catch (const EndOfProgram&) {
        return 0;
    } catch (const Interrupted&) {
        return 0;  // an interrupt outside any command ends the program, as at the prompt
    }
}
