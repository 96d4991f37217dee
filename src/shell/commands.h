// Command objects, the command tables, dispatch with platter selection, and help.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DamagedCatalog;
class Printer;
class ZarnDisk;
struct Session;

using Platters = std::vector<int>;
using Args = std::vector<std::string>;

// The base of every command.
class cmdTemplate {
public:
    virtual ~cmdTemplate() = default;
    // The primary name followed by the aliases, joined by "|".
    virtual std::string name() const { return "Overload name() in command object subclass"; }
    virtual std::string shortHelp() const { return "Overload shortHelp() in command object subclass"; }
    // One or more lines separated by line breaks, no line break at the end.
    virtual std::string longHelp() const { return "Overload longHelp() in command object subclass"; }
    virtual bool needsCatalog() const { return false; }
    // `platters` is non-empty and ascending; `args` follow the command word.
    virtual void doCommand(ZarnDisk& image, const Platters& platters, const Args& args);

    // Runs doCommand on behalf of `session`, which session() gives while it runs.
    void run(Session& session, ZarnDisk& image, const Platters& platters, const Args& args);

protected:
    // The state of the shell that runs the command; a logic error outside run().
    Session& session() const;
    // After a wrong argument: the command's long help, and the run could not
    // do what was asked.
    void rejectArguments() const;
    // Prints the message of a request that can't be met: the run could not
    // do what was asked.
    void refuse(std::string_view message) const;

private:
    Session* session_ = nullptr;
};

// The primary name of the command, then its aliases.
std::vector<std::string> commandNames(const cmdTemplate& command);

// Primary names and aliases, each mapping to its command object.
std::map<std::string, cmdTemplate*>& cmdSet();
std::map<std::string, cmdTemplate*>& cmdSetAliases();

// The command registered under `name` as its primary name or an alias, or none.
cmdTemplate* findCommand(const std::string& name);

// Enters a command under all its names; a name registered twice ends the program.
void registerCmd(std::unique_ptr<cmdTemplate> command);
// Registers every command of the system, in its fixed order (once per run).
void registerAllCommands();

// A command word cut into the command's name and its platter suffix: the
// suffix is what follows one or more letters a to z and a "/", when that is
// not empty; any other word is a name as a whole.
struct CommandWord {
    std::string name;
    std::optional<std::string> platterSuffix;
};
CommandWord splitCommandWord(const std::string& word);

// The platters that a platter suffix selects: "all" (in any case) selects
// every platter, a decimal number one platter from 1 up; any other suffix is
// refused, and `platters` is then empty.
struct PlatterSelection {
    enum class Refusal { none, outOfRange, notANumber };
    Platters platters;
    Refusal refusal = Refusal::none;
};
PlatterSelection platterSelection(const ZarnDisk& image, const std::string& suffix);

// Resolves a (lowercased) command word with its optional platter suffix and
// runs it; a word without a suffix works on the session's default platter.
void cmdDispatch(Session& session, ZarnDisk& image, const std::string& word, const Args& args);
// Narrows the list to platters with a catalog; nothing, after saying why on
// `errors`, when the command must not run.
std::optional<Platters> pickUsefulCatalog(ZarnDisk& image, const Platters& platters, Printer& errors);
// Says in one line that a platter's catalog header is damaged; the command
// could not do all it was asked.
void reportDamagedCatalog(Session& session, const DamagedCatalog& damage);
// The long help of the command `name` (a primary name or an alias); false,
// after the message, when no command has that name.
bool cmdUsage(const std::string& name);
// The general usage text and the help listing.
void cmdUsage(const Session& session);
// The general usage text; with `terminate`, then an end-of-program request.
void usage(const Session& session, bool terminate = true);

class cmdExit : public cmdTemplate {
public:
    std::string name() const override { return "exit|quit"; }
    std::string shortHelp() const override { return "quit program"; }
    std::string longHelp() const override;
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};

class cmdHelp : public cmdTemplate {
public:
    std::string name() const override { return "help|?"; }
    std::string shortHelp() const override { return "print list of commands more details of one command"; }
    std::string longHelp() const override;
    void doCommand(ZarnDisk& image, const Platters& platters, const Args& args) override;
};
