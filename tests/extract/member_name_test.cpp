// Which member names stay inside the destination.
#include <gtest/gtest.h>

#include "extract/member_file.h"

namespace {

// Checks isPlainFileName against a table: a slash, backslash or colon disqualifies a name wherever
// it stands here, as do exactly "." and "..", while other names with dots, even "...", pass.
TEST(IsPlainFileName, RefusesNamesThatLeaveTheDestination) {
    struct Case {
        const char* name;
        bool plain;
    };
    const Case cases[] = {
        {"README.TXT", true}, {"A", true},        {".CFG", true},     {"...", true},     {"a.b", true},
        {".", false},         {"..", false},      {"../x", false},    {"..\\x", false},  {"C:X", false},
        {"SUB\\FILE", false}, {"SUB/FILE", false}, {"\\ROOT", false}, {"/etc", false},   {"X:", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name;
}

}  // namespace
