/*
 * Reads a command line in two steps: programRequest picks the subcommand from the words after the
 * program name, and answerRequest handles help, version and mistakes, leaving only a real command
 * for the program. That command's words then go through parseOptions against its OptionTable,
 * which sorts them into positional words and option values kept in order per name. The help texts
 * are built from the same SubcommandHelp table.
 */
#include "support/commandOptions.h"

#include <algorithm>

#include "support/textutil.h"

std::optional<std::string> ParsedOptions::value(const std::string& name) const {
    const auto found = options.find(name);
    // Nothing when the option was never given; with several values the last wins.
    if (found == options.end() || found->second.empty()) return std::nullopt;
    return found->second.back();
}

std::vector<std::string> ParsedOptions::values(const std::string& name) const {
    const auto found = options.find(name);
    return found == options.end() ? std::vector<std::string>{} : found->second;
}

ParsedOptions parseOptions(const std::string& program, const std::string& command, const OptionTable& accepted,
                           const std::vector<std::string>& words) {
    ParsedOptions parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool longForm = word.starts_with("--");
        // A lone "-" is one character long, so it stays a positional word.
        const bool shortForm = !longForm && word.size() > 1 && word.starts_with('-');
        // A declared short option with its value attached ("-j4"), as getopt reads it.
        const bool attached = shortForm && word.size() > 2 && !accepted.switches.contains(word) &&
                              !accepted.valued.contains(word) && accepted.valued.contains(word.substr(0, 2));
        // Undeclared short words such as "-x" count as options only when refuseUnknownShortOptions
        // is set; every "--" word does, so an unknown long one is refused.
        const bool maybeOption =
            longForm || (shortForm && (accepted.refuseUnknownShortOptions || attached || accepted.switches.contains(word) ||
                                       accepted.valued.contains(word)));
        // After "--" every word, even another "--", is positional.
        if (optionsEnded || !maybeOption) {
            parsed.words.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // For "--out=x" equals is 5 and the name "--out"; for "-j4" with "-j" valued, equals is 1,
        // so the name is "-j" and the value "4".
        const std::size_t equals = longForm ? word.find('=') : attached ? 1 : std::string::npos;
        const std::string name = attached ? word.substr(0, 2) : word.substr(0, equals);
        const bool known = accepted.switches.contains(name) || accepted.valued.contains(name);
        // Only declared names are checked here; an unknown one falls through to the refusal below.
        if (known && parsed.has(name) && !accepted.repeatable.contains(name)) {
            throw OptionError(command + ": " + name + " is given twice");
        }
        // A switch written with "=value" skips this branch and, unless also declared valued, is
        // refused as unknown under the name before "=".
        if (accepted.switches.contains(name) && equals == std::string::npos) {
            parsed.options[name].push_back("");
        } else if (accepted.valued.contains(name)) {
            if (equals != std::string::npos) {
                parsed.options[name].push_back(word.substr(equals + 1));
            } else if (i + 1 < words.size()) {
                parsed.options[name].push_back(words[++i]);
            } else {
                throw OptionError(command + ": " + name + " needs a value");
            }
        } else {
            throw OptionError(command + ": unknown option " + name + " (see " + program + " " + command + " --help)");
        }
    }
    return parsed;
}

ProgramRequest programRequest(const std::vector<std::string>& arguments, std::span<const SubcommandHelp> commands) {
    using Kind = ProgramRequest::Kind;
    // Drops the program's name; an empty list yields no words.
    const std::vector<std::string> words(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    if (words.empty()) return {Kind::noCommand, 0, {}};
    // Help and version words are only recognized in the command's place.
    if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") return {Kind::help, 0, {}};
    if (words[0] == "--version") return {Kind::version, 0, {}};
    const auto command = std::ranges::find(commands, words[0], &SubcommandHelp::name);
    if (command == commands.end()) return {Kind::unknownCommand, 0, {words[0]}};
    const auto position = static_cast<std::size_t>(command - commands.begin());
    std::vector<std::string> rest(words.begin() + 1, words.end());
    // "--help" anywhere among the command's words asks for its help instead of running it.
    if (std::ranges::find(rest, "--help") != rest.end()) return {Kind::commandHelp, position, {}};
    return {Kind::command, position, std::move(rest)};
}

std::string programHelpText(std::string_view usage, std::string_view tagline, std::span<const SubcommandHelp> commands,
                            int nameWidth, std::string_view closing) {
    std::string text = std::string(usage) + "\n" + std::string(tagline) + "\n\n";
    for (const SubcommandHelp& command : commands) {
        text += "  " + padRight(command.name, static_cast<std::size_t>(nameWidth)) + " " + std::string(command.summary) + "\n";
    }
    return text + "\n" + std::string(closing) + "\n";
}

std::string commandHelpText(std::string_view program, const SubcommandHelp& command) {
    return "usage: " + std::string(program) + " " + std::string(command.name) + " " + std::string(command.synopsis) +
           "\n\n" + std::string(command.details);
}

std::optional<RequestAnswer> answerRequest(const ProgramRequest& request, std::span<const SubcommandHelp> commands,
                                           const ProgramHelp& program) {
    using Kind = ProgramRequest::Kind;
    const std::string seeHelp = " (see " + std::string(program.name) + " --help)";
    switch (request.kind) {
        case Kind::noCommand: {
            std::string names;
            for (std::size_t i = 0; i < commands.size(); ++i) {
                // Joins names as "a, b or c": with three commands, i=1 adds ", " and i=2 adds " or
                // ".
                if (i > 0) names += i + 1 == commands.size() ? " or " : ", ";
                names += commands[i].name;
            }
            return RequestAnswer{1, {}, "a command is needed: " + names + seeHelp};
        }
        case Kind::help:
            return RequestAnswer{
                0, programHelpText(program.usage, program.tagline, commands, program.nameWidth, program.closing), {}};
        case Kind::version:
            return RequestAnswer{0, std::string(program.version) + "\n", {}};
        case Kind::unknownCommand:
            return RequestAnswer{1, {}, "no command \"" + shownText(request.words.front()) + "\"" + seeHelp};
        case Kind::commandHelp:
            return RequestAnswer{
                0, commandHelpText(program.name, commands[request.command]) + std::string(program.commandClosing), {}};
        // A real command has no answer here: the caller runs it on the nullopt below.
        case Kind::command:
            break;
    }
    return std::nullopt;
}
