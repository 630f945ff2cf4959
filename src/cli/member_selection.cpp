#include "cli/member_selection.h"

namespace cli {

namespace {

bool sameLetter(char a, char b) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return upper(a) == upper(b);
}

}  // namespace

namespace {

bool matchesWildcards(const std::string& pattern, const std::string& name) {
    // Greedy with one point to come back to: the last '*' seen and the name
    // position it was tried at, which is linear in practice and never recursive.
    size_t p = 0;
    size_t n = 0;
    size_t starAt = std::string::npos;
    size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || sameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool matchesPattern(const std::string& pattern, const std::string& name) {
    // As in DOS, a name without a dot has an empty extension: "*.*" and
    // "README.*" match README, and "*." matches only names without one.
    return matchesWildcards(pattern, name) ||
           (name.find('.') == std::string::npos && matchesWildcards(pattern, name + "."));
}

MemberSelection::MemberSelection(const std::vector<std::string>& included, const std::vector<std::string>& excluded) {
    for (const std::string& text : included) included_.push_back({text});
    for (const std::string& text : excluded) excluded_.push_back({text});
}

bool MemberSelection::selects(const std::string& name) {
    bool taken = included_.empty();
    for (Pattern& pattern : included_)
        if (matchesPattern(pattern.text, name)) taken = pattern.matched = true;
    bool left = false;
    for (Pattern& pattern : excluded_)
        if (matchesPattern(pattern.text, name)) left = pattern.matched = true;
    return taken && !left;
}

std::vector<std::string> MemberSelection::unmatchedIncluded() const { return unmatched(included_); }
std::vector<std::string> MemberSelection::unmatchedExcluded() const { return unmatched(excluded_); }

std::vector<std::string> MemberSelection::unmatched(const std::vector<Pattern>& patterns) {
    std::vector<std::string> result;
    for (const Pattern& pattern : patterns)
        if (!pattern.matched) result.push_back(pattern.text);
    return result;
}

}  // namespace cli
