// The options of a program's subcommand: "--name value", "--name=value" or a
// declared short form ("-j 4" or "-j4"), anywhere after the command word; "--" ends
// them; "-" alone is a word. An option may be given more than once only
// where it is declared repeatable.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A word that the command does not take as an option; what() is the line for
// the user, without the program's name.
class OptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionTable {
    std::set<std::string, std::less<>> switches;  // options without a value
    std::set<std::string, std::less<>> valued;    // options with one
    // True when a word like "-x" that is not declared is refused; otherwise
    // it is an ordinary word (only "--" words must be declared).
    bool refuseUnknownShortOptions = false;
    std::set<std::string, std::less<>> repeatable = {};  // options that may be given more than once
};

// The positional words in order, and each option's values in order ("" for a switch).
struct ParsedOptions {
    std::vector<std::string> words;
    std::map<std::string, std::vector<std::string>> options;

    bool has(const std::string& name) const { return options.contains(name); }
    // The last value given.
    std::optional<std::string> value(const std::string& name) const;
    std::vector<std::string> values(const std::string& name) const;
};

// `program` and `command` name the command in the refusals ("zarnfs", "new").
ParsedOptions parseOptions(const std::string& program, const std::string& command, const OptionTable& accepted,
                           const std::vector<std::string>& words);

// One subcommand as its program's help shows it.
struct SubcommandHelp {
    std::string_view name;
    std::string_view synopsis;  // the words after the command's name
    std::string_view summary;   // one line, for the program's help
    std::string_view details;   // lines ended by line breaks, for the command's help
};

// What the words after a program's name ask for.
struct ProgramRequest {
    enum class Kind {
        noCommand,       // no word at all
        help,            // "--help", "-h" or "help"
        version,         // "--version"
        unknownCommand,  // `words` holds the word
        commandHelp,     // a command whose words hold "--help"
        command,         // `words` holds the command's words
    };
    Kind kind = Kind::noCommand;
    std::size_t command = 0;  // the command's position in the table
    std::vector<std::string> words;
};

// Reads `arguments` (the program's name first) against the program's commands.
ProgramRequest programRequest(const std::vector<std::string>& arguments, std::span<const SubcommandHelp> commands);

// The program's help: `usage`, `tagline`, an empty line, one line per command
// (its name in a field of `nameWidth`, then its summary), an empty line and
// `closing`; each line ended by a line break.
std::string programHelpText(std::string_view usage, std::string_view tagline, std::span<const SubcommandHelp> commands,
                            int nameWidth, std::string_view closing);
// A command's help: "usage: PROGRAM NAME SYNOPSIS", an empty line, its details.
std::string commandHelpText(std::string_view program, const SubcommandHelp& command);

// What a program says of itself.
struct ProgramHelp {
    std::string_view name;     // "zarnfs"
    std::string_view usage;    // the first line of its help
    std::string_view tagline;  // the second
    std::string_view closing;  // the last
    std::string_view version;  // the line of --version
    int nameWidth = 8;         // the field of the command names in its help
    std::string_view commandClosing = {};  // text after each command's help
};

// The answer to words that ask for no command to run: the text of the help,
// the version or a command's help for standard output (status 0), or one
// line for standard error, without the program's name (status 1).
struct RequestAnswer {
    int status = 0;
    std::string text;
    std::string error;
};

// Answers the request unless it asks for a command, which the program runs.
std::optional<RequestAnswer> answerRequest(const ProgramRequest& request, std::span<const SubcommandHelp> commands,
                                           const ProgramHelp& program);
