/*
 * Sets up and tears down one command line's output destination. open strips a trailing "> file",
 * ">> file" or "| more" from the words and opens the file, or a private temporary file for the
 * pager; the command writes through file(). finish closes it and reports a failed close. For the
 * pager it then runs more on the temporary file, falls back to the console if more can't start,
 * and deletes the file. discard closes without showing and removes the temporary file; the
 * destructor calls it, so a Redirection that goes out of scope cleans up.
 */
#include "shell/redirection.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "disk/ZarnDisk.h"
#include "support/interrupt.h"
#include "support/printer.h"
#include "shell/commandLine.h"
#include "shell/terminal.h"

extern char** environ;

namespace {

// Runs "more <path>" directly (no command shell parses the path) and waits for
// it; returns 0, or the error that kept it from starting. Like system(3), the
// parent ignores the interrupt while the pager owns the terminal.
int runPager(const std::string& path) {
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The shell ignores SIGINT while more runs, so Ctrl-C reaches only the pager; the previous
    // action is restored afterward.
    sigaction(SIGINT, &ignore, &previous);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);  // ignored here, but not for the pager
    // SETSIGDEF puts SIGINT and SIGPIPE back to their default actions in the child, since signals
    // ignored here would otherwise stay ignored across exec.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    // argv needs writable char pointers, so the strings are copied into locals that live until the
    // spawn returns.
    std::string program = "more";
    std::string argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int failure = posix_spawnp(&child, "more", nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failure == 0) {
        int status = 0;
        // waitpid is retried when a signal cuts it short, so the shell goes on only after the
        // pager has been reaped.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &previous, nullptr);
    // An interrupt raised while the pager ran is dropped, so it doesn't abandon the next command.
    interrupt::clear();
    // posix_spawnp returns an error number instead of setting errno, and finish hands that number
    // to strerror.
    return failure;
}

// Copies the pager's file to the console.
void showOnConsole(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return;
    char chunk[65536];
    std::size_t got = 0;
    try {
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) console().text(std::string_view(chunk, got));
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    console().flush();
}

}  // namespace

bool Redirection::open(std::vector<std::string>& words, const ZarnDisk& image, Printer& errors) {
    std::vector<std::size_t> operators;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (isRedirectionOperator(words[i])) operators.push_back(i);
    }
    if (operators.empty()) return true;
    if (operators.size() > 1) {
        errors.line("Too many redirection specifiers");
        return false;
    }
    // The operator must be the second-to-last word: "list 5 > out" is accepted, "list > out 5" is
    // not.
    if (operators.front() + 2 != words.size()) {
        errors.line("Illegal redirection syntax");
        return false;
    }
    const std::string op = words[words.size() - 2];
    const std::string target = words.back();
    // The operator and target are removed, so the command never sees them as arguments.
    words.resize(words.size() - 2);
    if (op == "|") {
        if (target != "more") {
            errors.line("Bad pipe command");
            return false;
        }
        std::error_code noFolder;  // TMPDIR names no folder
        const std::filesystem::path folder = std::filesystem::temp_directory_path(noFolder);
        // mkstemp fills in the six X's of pattern, which then holds the real path kept in
        // pagerFile_.
        std::string pattern = (folder / "zarnutil-more.XXXXXX").string();
        const int fd = noFolder ? -1 : mkstemp(pattern.data());  // created readable only by the user
        // If fdopen fails, the descriptor is closed and the new file unlinked, so nothing is left
        // behind.
        if (fd < 0 || (file_ = fdopen(fd, "w")) == nullptr) {
            if (fd >= 0) {
                ::close(fd);
                ::unlink(pattern.c_str());
            }
            errors.line("Couldn't create a temporary file for the pager");
            return false;
        }
        pagerFile_ = pattern;
        target_ = pattern;
        return true;
    }
    // Opening the image's own file for writing would truncate it (or append
    // text to it) behind the image's back.
    if (image.namesSourceFile(target)) {
        errors.line("Not run: redirecting to " + target + " would overwrite the open image");
        return false;
    }
    // ">" truncates the target and ">>" appends to it.
    file_ = std::fopen(target.c_str(), op == ">" ? "w" : "a");
    if (file_ == nullptr) {
        errors.line("Couldn't open\"" + target + "\" for redirection");
        return false;
    }
    // Line buffering sends each completed line to the file as it is written.
    std::setvbuf(file_, nullptr, _IOLBF, BUFSIZ);
    target_ = target;
    return true;
}

void Redirection::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

void Redirection::finish() {
    // file_ is cleared before fclose runs, so a failed close still leaves it null and a later
    // discard doesn't close it twice.
    if (file_ != nullptr && std::fclose(std::exchange(file_, nullptr)) != 0) throw OutputError(target_, errno);
    if (pagerFile_.empty()) return;
    console().flush();
    if (const int failure = runPager(pagerFile_); failure != 0) {
        console().line(std::string("Couldn't start the pager \"more\": ") + std::strerror(failure) +
                       "; the output follows");
        showOnConsole(pagerFile_);
    }
    discard();
}

void Redirection::discard() {
    close();
    if (!pagerFile_.empty()) ::unlink(pagerFile_.c_str());
    // Clearing the path makes a later discard, such as the destructor's, do nothing more.
    pagerFile_.clear();
}
