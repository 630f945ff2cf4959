#pragma once
// Member names: the stub's header rule (validateName) plus no path of any
// kind, and the deterministic 8.3 names of --dos-names.

#include <set>
#include <string>

namespace cli {

// What a member name must be, for messages.
extern const char MEMBER_NAME_RULE[];

// Whether name can stand in a member header and be created by the stub as one
// file in its destination: the stub's name rule, not empty, and no '/', '\\'
// or ':'.
bool isMemberName(const std::string& name);

// Whether name is an 8.3 name as DOS itself writes it: a stem of 1 to 8
// characters, optionally a dot and an extension of 1 to 3, no lower-case
// letters and only characters DOS allows in a file name.
bool isDosName(const std::string& name);

// What an 8.3 name must be, for messages.
extern const char DOS_NAME_RULE[];

// Hands out 8.3 upper-case names, each different from those handed out
// before (ignoring case). The same names in the same order give the same
// results:
//   letters are upper-cased, blanks dropped, and characters DOS cannot put in
//   a file name (and any outside '!' to '~') become '_';
//   leading dots are dropped, the last remaining dot starts the extension;
//   the stem is cut to 8 characters ("_" when empty), the extension to 3;
//   a name already handed out gets "~1", "~2", ... at the end of its stem,
//   cut so that it stays within 8 characters.
class DosNamer {
public:
    std::string assign(const std::string& hostName);

private:
    std::set<std::string> taken_;
};

// name with its ASCII letters upper-cased, for comparisons that ignore case
// as DOS does.
std::string foldCase(const std::string& name);

}  // namespace cli
