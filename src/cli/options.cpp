#include "cli/options.h"

#include "cli/cli_error.h"

namespace cli {

namespace {

const std::vector<OptionDefinition> COMMON_OPTIONS = {
    {"help", 'h', false},
    {"version", 0, false},
    {"quiet", 'q', false},
};

const OptionDefinition* findLong(const std::vector<OptionDefinition>& definitions, const std::string& name) {
    for (const auto* list : {&definitions, &COMMON_OPTIONS})
        for (const OptionDefinition& definition : *list)
            if (definition.longName == name) return &definition;
    return nullptr;
}

const OptionDefinition* findShort(const std::vector<OptionDefinition>& definitions, char name) {
    for (const auto* list : {&definitions, &COMMON_OPTIONS})
        for (const OptionDefinition& definition : *list)
            if (definition.shortName != 0 && definition.shortName == name) return &definition;
    return nullptr;
}

[[noreturn]] void badOption(const std::string& command, const std::string& what) {
    usageError(what + " (see 'sfxkit " + command + " --help')");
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
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionDefinition* definition = nullptr;
        std::string value;
        bool hasInlineValue = false;
        std::string shown;
        if (arg[1] == '-') {
            const size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            shown = "--" + name;
            definition = findLong(definitions, name);
            if (equals != std::string::npos) {
                hasInlineValue = true;
                value = arg.substr(equals + 1);
            }
        } else {
            shown = arg.substr(0, 2);
            definition = findShort(definitions, arg[1]);
            if (arg.size() > 2) {
                hasInlineValue = true;
                value = arg.substr(2);
            }
        }
        if (definition == nullptr) badOption(command, "unknown option '" + shown + "'");
        if (definition->takesValue) {
            if (!hasInlineValue) {
                if (i + 1 >= args.size()) badOption(command, "option '" + shown + "' needs a value");
                value = args[++i];
            }
        } else if (hasInlineValue) {
            badOption(command, arg[1] == '-' ? "option '" + shown + "' takes no value"
                                             : "unknown option '" + arg + "'");
        }
        parsed.given_.push_back({definition->longName, value});
    }
    return parsed;
}

}  // namespace cli
