// The options of a program's subcommand: "--name value", "--name=value" or a
// declared short form ("-j 4"), anywhere after the command word; "--" ends
// them; "-" alone is a word. An option may be given more than once.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// A word that the command does not take as an option; what() is the line for
// the user, without the program's name.
class OptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::set<std::string, std::less<>> switches;  // options without a value
    std::set<std::string, std::less<>> valued;    // options with one
    // True when a word like "-x" that is not declared is refused; otherwise
    // it is an ordinary word (only "--" words must be declared).
    bool refuseUnknownShortOptions = false;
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
ParsedOptions parseOptions(const std::string& program, const std::string& command, const OptionSpec& spec,
                           const std::vector<std::string>& words);
