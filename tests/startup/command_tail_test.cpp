// The destination prefix taken from the command tail.
#include <gtest/gtest.h>

#include <string>

#include "startup/program_entry.h"

namespace {

struct TailCase {
    std::string tail;  // without the closing CR
    std::string prefix;
};

std::string parse(const std::string& tail, uint16_t* fits = nullptr) {
    std::string bytes = tail + "\r";
    char prefix[PREFIX_BUFFER_SIZE];
    const uint16_t result =
        parseCommandTail(dos::FarPtr<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data())), prefix);
    if (fits) *fits = result;
    return prefix;
}

TEST(CommandTail, FirstWordBecomesThePrefix) {
    const TailCase cases[] = {
        {"", ""},
        {"   \t  ", ""},
        {" OUT", "OUT\\"},
        {"OUT", "OUT\\"},
        {"A:", "A:"},
        {"C:\\", "C:\\"},
        {"\t OUT MORE", "OUT\\"},
        {"OUT\tMORE", "OUT\\"},
        {"/x", "/x\\"},  // no options: a slash word is a prefix like any other
        {"out\\sub", "out\\sub\\"},
        {"Mixed", "Mixed\\"},
        {"\x80\xff", "\x80\xff\\"},  // bytes above 7Fh belong to the word
        {std::string("\x01\x00 OUT", 6), "OUT\\"},  // control bytes and NUL are skipped
    };
    for (const TailCase& c : cases) EXPECT_EQ(parse(c.tail), c.prefix) << '"' << c.tail << '"';
}

TEST(CommandTail, WordMustLeaveRoomForAMemberName) {
    uint16_t fits = 0;
    // 66 characters and the added backslash: 67, the most that leaves room
    // for a 12-character name and its NUL in 80 bytes.
    const std::string longest(66, 'd');
    EXPECT_EQ(parse(longest, &fits), longest + "\\");
    EXPECT_EQ(fits, 1);
    const std::string longestWithBackslash = std::string(66, 'd') + "\\";
    EXPECT_EQ(parse(longestWithBackslash, &fits), longestWithBackslash);
    EXPECT_EQ(fits, 1);

    EXPECT_EQ(parse(std::string(67, 'd'), &fits), "");
    EXPECT_EQ(fits, 0);
    EXPECT_EQ(parse(std::string(126, 'd'), &fits), "");
    EXPECT_EQ(fits, 0);
}

// A word that already ends in a backslash or a colon gains nothing, so it may
// itself be 67 characters long; one more is refused.
TEST(CommandTail, LimitCountsTheWordAsItEnds) {
    struct Case {
        std::string word;
        uint16_t fits;
    };
    const Case cases[] = {
        {std::string(66, 'd') + "\\", 1},
        {std::string(66, 'd') + ":", 1},
        {std::string(67, 'd') + "\\", 0},
        {std::string(67, 'd') + ":", 0},
        {std::string(67, 'd') + "\\ MORE", 0},  // only the first word counts
        {"OUT " + std::string(100, 'm'), 1},
    };
    for (const Case& c : cases) {
        uint16_t fits = 2;
        const std::string prefix = parse(c.word, &fits);
        EXPECT_EQ(fits, c.fits) << c.word;
        const std::string firstWord = c.word.substr(0, c.word.find(' '));
        const bool ends = firstWord.back() == '\\' || firstWord.back() == ':';
        EXPECT_EQ(prefix, c.fits ? firstWord + (ends ? "" : "\\") : "") << c.word;
    }
}

}  // namespace
