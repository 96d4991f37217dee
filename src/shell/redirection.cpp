#include "shell/redirection.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "disk/interrupt.h"
#include "shell/terminal.h"

extern char** environ;

namespace {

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

}  // namespace

bool Redirection::open(std::vector<std::string>& words) {
    std::vector<std::size_t> operators;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "|" || words[i] == ">" || words[i] == ">>") operators.push_back(i);
    }
    if (operators.empty()) return true;
    if (operators.size() > 1) {
        console().line("Too many redirection specifiers");
        return false;
    }
    if (operators.front() + 2 != words.size()) {
        console().line("Illegal redirection syntax");
        return false;
    }
    const std::string op = words[words.size() - 2];
    const std::string target = words.back();
    words.resize(words.size() - 2);
    if (op == "|") {
        if (target != "more") {
            console().line("Bad pipe command");
            return false;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "zarnutil-more.XXXXXX").string();
        const int fd = mkstemp(pattern.data());  // created readable only by the user
        if (fd < 0 || (file_ = fdopen(fd, "w")) == nullptr) {
            if (fd >= 0) {
                ::close(fd);
                ::unlink(pattern.c_str());
            }
            console().line("Couldn't create a temporary file for the pager");
            return false;
        }
        pagerFile_ = pattern;
        return true;
    }
    file_ = std::fopen(target.c_str(), op == ">" ? "w" : "a");
    if (file_ == nullptr) {
        console().line("Couldn't open\"" + target + "\" for redirection");
        return false;
    }
    std::setvbuf(file_, nullptr, _IOLBF, BUFSIZ);
    return true;
}

void Redirection::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

void Redirection::finish() {
    close();
    if (pagerFile_.empty()) return;
    console().flush();
    runPager(pagerFile_);
    discard();
}

void Redirection::discard() {
    close();
    if (!pagerFile_.empty()) ::unlink(pagerFile_.c_str());
    pagerFile_.clear();
}
