#include "support/commandOptions.h"

std::optional<std::string> ParsedOptions::value(const std::string& name) const {
    const auto found = options.find(name);
    if (found == options.end() || found->second.empty()) return std::nullopt;
    return found->second.back();
}

std::vector<std::string> ParsedOptions::values(const std::string& name) const {
    const auto found = options.find(name);
    return found == options.end() ? std::vector<std::string>{} : found->second;
}

ParsedOptions parseOptions(const std::string& program, const std::string& command, const OptionSpec& spec,
                           const std::vector<std::string>& words) {
    ParsedOptions parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool longForm = word.starts_with("--");
        const bool shortForm = !longForm && word.size() > 1 && word.starts_with('-');
        const bool maybeOption =
            longForm || (shortForm && (spec.refuseUnknownShortOptions || spec.switches.contains(word) ||
                                       spec.valued.contains(word)));
        if (optionsEnded || !maybeOption) {
            parsed.words.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = longForm ? word.find('=') : std::string::npos;
        const std::string name = word.substr(0, equals);
        if (spec.switches.contains(name) && equals == std::string::npos) {
            parsed.options[name].push_back("");
        } else if (spec.valued.contains(name)) {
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
