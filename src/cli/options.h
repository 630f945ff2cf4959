#pragma once
// The command line of one subcommand: options (long "--name", "--name=value",
// "--name value"; short "-x", "-x value"), operands, and "--" to end options.
// --help, --version and --quiet (-q) are known to every command.

#include <string>
#include <vector>

namespace cli {

struct OptionDefinition {
    std::string longName;  // without the dashes
    char shortName;        // 0 when there is none
    bool takesValue;
};

class ParsedArguments {
public:
    bool has(const std::string& longName) const;
    // Every value given for the option, in order.
    std::vector<std::string> values(const std::string& longName) const;
    // The last value given, or fallback.
    std::string value(const std::string& longName, const std::string& fallback) const;
    const std::vector<std::string>& operands() const { return operands_; }

    bool help() const { return has("help"); }
    bool version() const { return has("version"); }
    bool quiet() const { return has("quiet"); }

private:
    friend ParsedArguments parseArguments(const std::string&, const std::vector<std::string>&,
                                          const std::vector<OptionDefinition>&);
    struct Given {
        std::string longName;
        std::string value;
    };
    std::vector<Given> given_;
    std::vector<std::string> operands_;
};

// Throws a usage error naming the command for an unknown option or one that
// lacks its value.
ParsedArguments parseArguments(const std::string& command, const std::vector<std::string>& args,
                               const std::vector<OptionDefinition>& definitions);

}  // namespace cli
