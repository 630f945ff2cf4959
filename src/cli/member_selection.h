#pragma once
// Which members a command works on: names and DOS-style patterns to take
// (none: every member) and patterns to leave out, each matched without regard
// to case as DOS does. Remembers which of them matched a member, so that a
// name or pattern that matched nothing can be reported.

#include <string>
#include <vector>

namespace cli {

// '*' stands for any run of characters, '?' for any one; other characters
// match themselves, letters in either case ("*.txt" matches "README.TXT").
// A name without a dot also matches as if it ended in one, as in DOS ("*.*"
// matches LICENSE, "*." matches only names without an extension).
bool matchesPattern(const std::string& pattern, const std::string& name);

class MemberSelection {
public:
    MemberSelection(const std::vector<std::string>& included, const std::vector<std::string>& excluded);

    // Whether the command works on the member of that name; notes the
    // patterns that matched it.
    bool selects(const std::string& name);

    // The included and the excluded patterns that matched no member so far.
    std::vector<std::string> unmatchedIncluded() const;
    std::vector<std::string> unmatchedExcluded() const;

private:
    struct Pattern {
        std::string text;
        bool matched = false;
    };
    static std::vector<std::string> unmatched(const std::vector<Pattern>& patterns);

    std::vector<Pattern> included_;
    std::vector<Pattern> excluded_;
};

}  // namespace cli
