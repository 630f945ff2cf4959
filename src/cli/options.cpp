/*
 * Turns a subcommand's arguments into a ParsedArguments: options under their long names, and
 * operands, both in the order given. parseArguments walks the arguments once; a group of short
 * options goes to parseShortGroup, which reports how far it read, and a long option is handled in
 * place. Each name is looked up in the command's own definitions and then in the common ones. A
 * malformed option ends in a usage error, so callers see only complete results.
 */
#include "cli/options.h"

#include "cli/cli_error.h"

namespace cli {

namespace {

const std::vector<OptionDefinition> COMMON_OPTIONS = {
    {"help", 'h', false},
    {"version", 0, false},
    {"quiet", 'q', false},
};

// The command's definitions come first, so they win over a common option of the same name. The
// pointer leads into one of the two lists and lives as long as that list.
const OptionDefinition* findLong(const std::vector<OptionDefinition>& definitions, const std::string& name) {
    for (const auto* list : {&definitions, &COMMON_OPTIONS})
        for (const OptionDefinition& definition : *list)
            if (definition.longName == name) return &definition;
    return nullptr;
}

// The 0 of an option without a short form is skipped, so it can't match.
const OptionDefinition* findShort(const std::vector<OptionDefinition>& definitions, char name) {
    for (const auto* list : {&definitions, &COMMON_OPTIONS})
        for (const OptionDefinition& definition : *list)
            if (definition.shortName != 0 && definition.shortName == name) return &definition;
    return nullptr;
}

[[noreturn]] void badOption(const std::string& command, const std::string& what) {
    usageError(what + " (see 'sfxkit " + command + " --help')");
}

// "-qo" is "-q -o"; an option that takes a value ends the group with the
// rest of it ("-dout") or with the next argument ("-qd out"). Returns the
// index of the last argument used.
template <typename Given>
size_t parseShortGroup(const std::string& command, const std::vector<std::string>& args, size_t index,
                       const std::vector<OptionDefinition>& definitions, std::vector<Given>& given) {
    const std::string& arg = args[index];
    for (size_t at = 1; at < arg.size(); ++at) {
        const std::string shown = std::string("-") + arg[at];
        const OptionDefinition* definition = findShort(definitions, arg[at]);
        if (definition == nullptr) badOption(command, "unknown option '" + shown + "'");
        if (!definition->takesValue) {
            given.push_back({definition->longName, ""});
            continue;
        }
        // In "-qdout" q is recorded first, then d at 2 takes "out", the text from 3 on.
        if (at + 1 < arg.size()) {
            given.push_back({definition->longName, arg.substr(at + 1)});
        } else {
            if (index + 1 >= args.size()) badOption(command, "option '" + shown + "' needs a value");
            given.push_back({definition->longName, args[++index]});
        }
        break;
    }
    return index;
}

}  // namespace

bool ParsedArguments::has(const std::string& longName) const {
    for (const Given& given : given_)
        if (given.longName == longName) return true;
    return false;
}

std::vector<std::string> ParsedArguments::values(const std::string& longName) const {
    std::vector<std::string> result;
    for (const Given& given : given_)
        if (given.longName == longName) result.push_back(given.value);
    return result;
}

std::string ParsedArguments::value(const std::string& longName, const std::string& fallback) const {
    std::string result = fallback;
    for (const Given& given : given_)
        if (given.longName == longName) result = given.value;
    return result;
}

ParsedArguments parseArguments(const std::string& command, const std::vector<std::string>& args,
                               const std::vector<OptionDefinition>& definitions) {
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" or an empty argument is an operand, as is everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] != '-') {
            // The group may have used the next argument as its value; the loop goes on after the
            // last one used.
            i = parseShortGroup(command, args, i, definitions, parsed.given_);
            continue;
        }
        const size_t equals = arg.find('=');
        // For "--name=value" the "=" is at 6, so 4 characters from 2 give "name"; later "=" signs
        // stay in the value.
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const std::string shown = "--" + name;
        const OptionDefinition* definition = findLong(definitions, name);
        if (definition == nullptr) badOption(command, "unknown option '" + shown + "'");
        std::string value;
        if (equals != std::string::npos) {
            if (!definition->takesValue) badOption(command, "option '" + shown + "' takes no value");
            value = arg.substr(equals + 1);
        } else if (definition->takesValue) {
            if (i + 1 >= args.size()) badOption(command, "option '" + shown + "' needs a value");
            // The next argument is taken as it stands, even when it starts with a dash.
            value = args[++i];
        }
        parsed.given_.push_back({definition->longName, value});
    }
    return parsed;
}

}  // namespace cli
