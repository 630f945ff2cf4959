/*
 * Checks names against two rules and makes 8.3 names from host names. isMemberName relies on the
 * header and file name checks used elsewhere, while isDosName and DosNamer share one character
 * test here. DosNamer remembers what it handed out, so its results depend on the order of calls.
 */
#include "cli/dos_names.h"

#include <cstring>

#include "archive/header_reader.h"
#include "archive/records.h"
#include "extract/member_file.h"

namespace cli {

const char MEMBER_NAME_RULE[] =
    "a member name needs 1 to 12 characters from '!' to '~', at most one dot, at most 3 characters after it, "
    "and no '\\' or ':'";

// Lists the characters isDosFileCharacter refuses, apart from the dot; change both together.
const char DOS_NAME_RULE[] =
    "an 8.3 DOS name needs 1 to 8 characters, optionally a dot and 1 to 3 more, no lower-case letters and none of "
    "the characters \" * + , / : ; < = > ? [ \\ ] |";

namespace {

constexpr size_t STEM_LENGTH = 8;
constexpr size_t EXTENSION_LENGTH = 3;

bool isDosFileCharacter(char c) {
    // Also keeps NUL from strchr, which would find it as the string's terminator. Bytes from 0x80
    // fail one bound or the other, whether char is signed or not.
    if (c <= 0x20 || c >= 0x7F) return false;
    return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

std::string cleaned(const std::string& part) {
    std::string result;
    for (char c : part) {
        if (c == ' ') continue;
        result += isDosFileCharacter(c) ? c : '_';
    }
    return foldCase(result);
}

}  // namespace

bool isMemberName(const std::string& name) {
    // The length must be checked before the copy, which is bounded only by the name's own size.
    if (name.empty() || name.size() > MAX_NAME_LENGTH) return false;
    char field[NAME_FIELD_SIZE] = {};
    std::memcpy(field, name.data(), name.size());
    return validateName(field) && isPlainFileName(field);
}

bool isDosName(const std::string& name) {
    // Splits at the first dot; "A.B.C" leaves the extension "B.C", which passes the length check
    // but fails on its dot.
    const size_t dot = name.find('.');
    const std::string stem = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (stem.empty() || stem.size() > STEM_LENGTH || extension.size() > EXTENSION_LENGTH) return false;
    if (dot != std::string::npos && extension.empty()) return false;
    for (const std::string* part : {&stem, &extension})
        for (char c : *part)
            if (!isDosFileCharacter(c) || (c >= 'a' && c <= 'z')) return false;
    return true;
}

std::string foldCase(const std::string& name) {
    std::string result = name;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

std::string DosNamer::assign(const std::string& hostName) {
    const size_t firstKept = hostName.find_first_not_of('.');
    const std::string trimmed = firstKept == std::string::npos ? std::string() : hostName.substr(firstKept);
    // Earlier dots stay in the stem and become '_': "my.file.txt" gives "MY_FILE.TXT".
    const size_t dot = trimmed.rfind('.');
    std::string stem = cleaned(trimmed.substr(0, dot));
    std::string extension = dot == std::string::npos ? std::string() : cleaned(trimmed.substr(dot + 1));
    if (stem.empty()) stem = "_";
    stem = stem.substr(0, STEM_LENGTH);
    extension = extension.substr(0, EXTENSION_LENGTH);
    const std::string tail = extension.empty() ? std::string() : "." + extension;

    std::string candidate = stem + tail;
    // Takes the first free number: after "LONGFILE.TXT" come "LONGFI~1.TXT" and, at ten,
    // "LONGF~10.TXT". Candidates are already upper-case, so an exact lookup ignores case.
    for (unsigned number = 1; taken_.count(candidate) != 0; ++number) {
        const std::string suffix = "~" + std::to_string(number);
        candidate = stem.substr(0, STEM_LENGTH - suffix.size()) + suffix + tail;
    }
    taken_.insert(candidate);
    return candidate;
}

}  // namespace cli
