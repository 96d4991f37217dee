/*
 * Keeps the command tables and turns a typed command word into a run. registerCmd files each
 * command object under its primary name in cmdSet and its aliases in cmdSetAliases, while the
 * objects themselves stay owned by a private vector for the life of the program. cmdDispatch
 * splits off a platter suffix and checks it, looks the name up with findCommand, narrows the
 * platters to those with a catalog when the command asks for that, and calls run. run lends the
 * Session to the command for the length of doCommand. The help texts come from usage and the two
 * cmdUsage forms.
 */
#include "shell/commands.h"

#include <cctype>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "disk/Catalog.h"
#include "support/printer.h"
#include "support/textutil.h"
#include "disk/zarnlib.h"
#include "shell/EndOfProgram.h"
#include "shell/Session.h"

namespace {

// Only a to z counts, and an empty text gives false, so splitCommandWord takes no suffix after an
// empty or capitalised prefix.
bool allLowerLetters(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

// Prints a multi-line text one line at a time.
void printLines(const std::string& text) {
    // Each piece up to a line break is one line; when find gives npos, end - start wraps and
    // substr stops at the text's end, so the last piece is printed too, as an empty line after a
    // trailing break.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        out().line(std::string_view(text).substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// Owns every registered command; the maps hold only raw pointers into it, which stay valid because
// objects are never removed.
std::vector<std::unique_ptr<cmdTemplate>>& commandObjects() {
    static std::vector<std::unique_ptr<cmdTemplate>> objects;
    return objects;
}

}  // namespace

// A name sits in at most one of the two maps, since registerCmd refuses a name already present in
// either.
cmdTemplate* findCommand(const std::string& name) {
    if (auto found = cmdSet().find(name); found != cmdSet().end()) return found->second;
    if (auto alias = cmdSetAliases().find(name); alias != cmdSetAliases().end()) return alias->second;
    return nullptr;
}

// Cuts name() at each "|": "exit|quit" gives {"exit", "quit"}, and a name without a bar gives one
// element, so front() always exists.
std::vector<std::string> commandNames(const cmdTemplate& command) {
    const std::string names = command.name();
    std::vector<std::string> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = names.find('|', start);
        result.push_back(names.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return result;
}

void cmdTemplate::doCommand(ZarnDisk&, const Platters&, const Args&) {}

// Restore puts back whatever session_ held before, in its destructor, so the pointer is reset even
// when doCommand throws, and a run nested inside another leaves the outer command's session in
// place afterwards.
void cmdTemplate::run(Session& session, ZarnDisk& image, const Platters& platters, const Args& args) {
    struct Restore {
        cmdTemplate& command;
        Session* previous;
        ~Restore() { command.session_ = previous; }
    } restore{*this, std::exchange(session_, &session)};
    doCommand(image, platters, args);
}

Session& cmdTemplate::session() const {
    if (session_ == nullptr) throw std::logic_error("a command has a session only while it runs");
    return *session_;
}

// The long help is looked up under the primary name, so an alias typed by the user shows the same
// text.
void cmdTemplate::rejectArguments() const {
    session().couldNot();
    cmdUsage(commandNames(*this).front());
}

void cmdTemplate::refuse(std::string_view message) const {
    session().couldNot();
    out().line(message);
}

// std::map keeps its keys sorted, so the listing in cmdUsage comes out in alphabetical order of
// primary names, not in the order of registration.
std::map<std::string, cmdTemplate*>& cmdSet() {
    static std::map<std::string, cmdTemplate*> table;
    return table;
}

std::map<std::string, cmdTemplate*>& cmdSetAliases() {
    static std::map<std::string, cmdTemplate*> table;
    return table;
}

void registerCmd(std::unique_ptr<cmdTemplate> command) {
    const std::vector<std::string> names = commandNames(*command);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // The check spans both maps, so an alias that clashes with another command's primary name
        // also ends the program.
        if (cmdSet().count(name) || cmdSetAliases().count(name)) {
            out().line("Command " + name + " defined twice!");
            throw EndOfProgram();
        }
        (i == 0 ? cmdSet() : cmdSetAliases())[name] = command.get();
    }
    // Ownership moves only after all names are entered; the raw pointers taken above stay valid
    // because moving a unique_ptr leaves the object where it is.
    commandObjects().push_back(std::move(command));
}

// Example: "cat/2" gives name "cat" and suffix "2", while "cat/" (empty suffix), "/2" (empty
// prefix) and "Cat/2" (capital letter) stay whole names.
CommandWord splitCommandWord(const std::string& word) {
    const std::size_t slash = word.find('/');
    if (slash != std::string::npos && slash + 1 < word.size() && allLowerLetters(word.substr(0, slash))) {
        return {word.substr(0, slash), word.substr(slash + 1)};
    }
    return {word, std::nullopt};
}

// Users count platters from 1 and indices start at 0: on a three-platter disk "2" gives {1}, "0"
// and "4" give outOfRange, and "all" in any case gives every index in ascending order.
PlatterSelection platterSelection(const ZarnDisk& image, const std::string& suffix) {
    if (asciiLowercase(suffix) == "all") {
        Platters all;
        for (int p = 0; p < image.numPlatters(); ++p) all.push_back(p);
        return {all};
    }
    const std::optional<int> value = decimalValue(suffix);
    if (!value) return {{}, PlatterSelection::Refusal::notANumber};
    if (*value < 1 || *value > image.numPlatters()) return {{}, PlatterSelection::Refusal::outOfRange};
    return {{*value - 1}};
}

void cmdDispatch(Session& session, ZarnDisk& image, const std::string& word, const Args& args) {
    // Without a suffix the command works on the default platter alone.
    Platters platters{session.default_platter};
    const auto [name, platterSuffix] = splitCommandWord(word);
    if (platterSuffix) {
        const std::string& suffix = *platterSuffix;
        PlatterSelection selection = platterSelection(image, suffix);
        // The suffix is checked before the name is looked up, so a bad suffix is reported even for
        // an unknown command.
        if (selection.refusal == PlatterSelection::Refusal::outOfRange) {
            // The message shows the number without leading zeros, also one too long for an int.
            const std::string digits = suffix.substr(std::min(suffix.find_first_not_of('0'), suffix.size() - 1));
            out().line(sfmt("Platter %s specified; disk has %d platters", digits, image.numPlatters()));
            session.couldNot();
            return;
        }
        if (selection.refusal == PlatterSelection::Refusal::notANumber) {
            out().line(sfmt("Bad platter specification '%s'", suffix));
            session.couldNot();
            return;
        }
        platters = std::move(selection.platters);
    }

    cmdTemplate* const command = findCommand(name);
    if (command == nullptr) {
        out().line("Unknown command: " + name);
        out().line("Type \"help\" for the list of commands");
        session.couldNot();
        return;
    }

    // Such a command runs only on platters that have a catalog; when pickUsefulCatalog gives
    // nothing, it has already printed why.
    if (command->needsCatalog()) {
        std::optional<Platters> useful = pickUsefulCatalog(image, platters);
        if (!useful) {
            session.couldNot();
            return;
        }
        platters = std::move(*useful);
    }
    // A DamagedCatalog is reported and dispatch returns normally, so the shell goes on; the other
    // two cases leave through an exception to the caller.
    try {
        command->run(session, image, platters, args);
    } catch (const IndexFull& full) {
        // A full index ends the program like `exit`.
        out().line(full.message());
        session.couldNot();
        throw EndOfProgram();
    } catch (const ProgramError& failure) {
        // What tells of the failure goes where the command's output goes;
        // the loop's catch-all line follows.
        for (const std::string& line : failure.report()) out().line(line);
        throw;
    } catch (const DamagedCatalog& damage) {
        // Commands that go on past a damaged platter catch this themselves.
        reportDamagedCatalog(session, damage);
    }
}

void reportDamagedCatalog(Session& session, const DamagedCatalog& damage) {
    out().line(damage.what());
    session.couldNot();
}

// With one platter chosen it must have a catalog, and the message names it by its number from 1
// only on a multi-platter disk. With several, those without a catalog are dropped and listed:
// platters {0, 1, 2} with none on index 1 give {0, 2} and the line "...skipped: 2", with the input
// order kept.
std::optional<Platters> pickUsefulCatalog(ZarnDisk& image, const Platters& platters) {
    if (platters.size() == 1) {
        const int p = platters.front();
        if (image.catalog[p].hasCatalog()) return platters;
        if (image.numPlatters() == 1) {
            out().line("This disk doesn't appear to have a catalog");
        } else {
            out().line(sfmt("Platter %d doesn't appear to have a catalog", p + 1));
        }
        return std::nullopt;
    }
    Platters useful;
    std::string skipped;
    for (int p : platters) {
        if (image.catalog[p].hasCatalog()) {
            useful.push_back(p);
        } else {
            skipped += (skipped.empty() ? "" : ", ") + std::to_string(p + 1);
        }
    }
    if (useful.empty()) {
        out().line("At least one platter must have a catalog for this command");
        return std::nullopt;
    }
    if (!skipped.empty()) out().line("These platters have no catalog and will be skipped: " + skipped);
    return useful;
}

void usage(const Session& session, bool terminate) {
    static const char* const kText[] = {
        "",
        "Usage:",
        nullptr,  // the invocation line, with the program's name
        "",
        "With no command, enter into command line mode, where each subsequent line",
        "contains one of the commands, as described below. The output can be optionally",
        "redirected to the named logfile, either overwriting, \">\" or appending, \">>\".",
        "The output can also be piped through a pager by ending with \"| more\".",
        "Arguments containing spaces can be surrounded by double quote characters.",
        "",
        "For multiplatter disks, the platter can be specified by following the command",
        "name with a slash and the decimal platter number. For commands where it makes",
        "sense, \"/all\" can be specified to operate on all platters.",
        "",
        "<redirection> is optional, and takes one of three forms:",
        "   ... >   <logfile>  -- write command output to a logfile",
        "   ... >>  <logfile>  -- append command output to a logfile",
        "   ... | more         -- send command output through a pager",
        "",
        "If there are arguments after the filename, it is interpreted as a single",
        "command, which is executed, and then the program immediately exits. E.g.",
        "    zarnutil listd BOWLING > bowling.bas",
        "If the command changes the disk state, it will not be saved unless the \"-save\"",
        "flag is passed after the filename.",
        "",
        "Type \"help <command>\" to get more detailed help on a particular command.",
        "",
    };
    for (const char* line : kText) {
        // The nullptr entry marks where the invocation line goes, since that line is built from
        // session.basename at run time.
        if (line == nullptr) {
            out().line("    " + session.basename + " <filename> [<command>[/<platter>] [<args>]] [<redirection>]");
        } else {
            out().line(line);
        }
    }
    if (terminate) throw EndOfProgram();
}

// The general text without ending the program, then one line per primary name in cmdSet's sorted
// order; aliases are not listed here.
void cmdUsage(const Session& session) {
    usage(session, false);
    for (const auto& [primary, command] : cmdSet()) {
        // padRight to 9 lines up the dashes for names up to nine characters long.
        out().line("   " + padRight(primary, 9) + " - " + command->shortHelp());
    }
    out().line();
}

// Any name that findCommand knows, an alias included, gives the same long help; the aliases line
// appears only for a command with more than one name.
bool cmdUsage(const std::string& name) {
    const cmdTemplate* const command = findCommand(name);
    if (command == nullptr) {
        out().line("No command \"" + name + "\"");
        return false;
    }
    printLines(command->longHelp());
    const std::vector<std::string> names = commandNames(*command);
    if (names.size() > 1) {
        std::string joined;
        for (const std::string& n : names) joined += (joined.empty() ? "" : ", ") + n;
        out().line("Command aliases: " + joined);
    }
    return true;
}

std::string cmdExit::longHelp() const { return "exit\n    Quit the program"; }

// With no arguments the end of the program is asked for by throwing EndOfProgram, which leaves
// this run and cmdDispatch.
void cmdExit::doCommand(ZarnDisk&, const Platters&, const Args& args) {
    if (!args.empty()) {
        refuse("This command takes no arguments");
        return;
    }
    throw EndOfProgram();
}

std::string cmdHelp::longHelp() const {
    return "help [<command>]\n"
           "    Without any argument, prints a short summary of commands.\n"
           "    With a command name, gives details about the command.";
}

// Two or more arguments are refused; an unknown name marks the run as not done after cmdUsage's
// message; no argument gives the full listing.
void cmdHelp::doCommand(ZarnDisk&, const Platters&, const Args& args) {
    if (args.size() >= 2) {
        refuse("This command takes takes at most one argument");
    } else if (args.size() == 1) {
        if (!cmdUsage(args.front())) session().couldNot();
    } else {
        cmdUsage(session());
    }
}
