// Members re-created by SFXSTUB.EXE in DOSBox: the overwrite question and its
// answers, CRC mismatches and the files they leave, the bar driven by
// expandedSize, unsupported methods, names that would leave the destination
// or overwrite the archive, the destination word, each compared with what
// the host stub does with the same self-extracting file; and a missing drive,
// where the two part.
#include <gtest/gtest.h>

#include "archive/records.h"
#include "dos16/archive_building.h"
#include "dos16/dosbox_session.h"
#include "dos16/host_comparison.h"
#include "support/test_support.h"

namespace {

using namespace sfxtest;

Bytes text(std::string_view bytes) { return Bytes(bytes.begin(), bytes.end()); }

Bytes stored(const std::string& name, std::string_view content) {
    return packedMember(METHOD_STORED, name, text(content));
}

// DOSBox hands out the last key again and again once the keys run out, so
// every key list here ends in an answer; the host's end-of-input answer "N"
// cannot be shown in DOSBox. Keys are given only to runs that ask: the host
// run's keys go through a pipe, and a stub that ends without reading them
// could leave the writer a broken pipe.
TEST(DosBoxMembers, OverwriteAnswers) {
    std::string dosbox;
    if (!dosRunsPossible(dosbox)) GTEST_SKIP() << "dosbox or SFXSTUB.EXE is missing";
    const char* keyLists[] = {"y", "Y", "n", "N", "x y", "?\rqN", "nY"};
    std::vector<Scenario> scenarios;
    for (const char* keys : keyLists) {
        Scenario scenario;
        scenario.what = keys;
        scenario.archive = concat({stored("DATA.TXT", "new contents"), stored("NEXT.TXT", "next"), endRecord()});
        scenario.files = {{"DATA.TXT", text("old")}};
        scenario.keys = keys;
        scenarios.push_back(scenario);
    }
    Scenario inFolder;
    inFolder.what = "in the destination folder, the question names the DOS path";
    inFolder.archive = concat({stored("A.TXT", "a"), stored("B.TXT", "b"), endRecord()});
    inFolder.folders = {"OUT"};
    inFolder.files = {{"OUT/B.TXT", text("old")}};
    inFolder.argument = "OUT";
    inFolder.keys = "y";
    scenarios.push_back(inFolder);
    expectSameAsHost(dosbox, scenarios);
}

TEST(DosBoxMembers, DamagedMembersLeaveNoFile) {
    std::string dosbox;
    if (!dosRunsPossible(dosbox)) GTEST_SKIP() << "dosbox or SFXSTUB.EXE is missing";
    struct Case {
        const char* what;
        uint8_t method;
        Bytes content;
        bool existedBefore;
    };
    const Case cases[] = {
        {"stored", METHOD_STORED, text("stored bytes"), false},
        {"run-length", METHOD_RUNLENGTH, concat({text("abc"), Bytes(500, 'z')}), false},
        // Over an existing file the DOS stub keeps DOS's order (the create
        // truncates it; the failed member is deleted, the old contents with
        // it), where the host stub keeps the old file: no comparison there.
        {"stored, larger than a buffer", METHOD_STORED, randomBytes(70000, 3), false},
        {"method 10, larger than a buffer", METHOD_ADAPTIVE, textBytes(150000), false},
    };
    std::vector<Scenario> scenarios;
    for (const Case& c : cases) {
        Scenario scenario;
        scenario.what = c.what;
        scenario.archive = concat({packedMember(c.method, "BAD.DAT", c.content, 1), stored("GOOD.TXT", "good"), endRecord()});
        if (c.existedBefore) {
            scenario.files = {{"BAD.DAT", text("old contents")}};
            scenario.keys = "y";
        }
        scenarios.push_back(scenario);
    }
    expectSameAsHost(dosbox, scenarios);
}

TEST(DosBoxMembers, ExpandedSizeOnlyDrivesTheBar) {
    std::string dosbox;
    if (!dosRunsPossible(dosbox)) GTEST_SKIP() << "dosbox or SFXSTUB.EXE is missing";
    struct Case {
        const char* what;
        uint8_t method;
        Bytes content;
        int64_t expandedSize;
        int crcDelta;
    };
    const Bytes ten = text("ABCDEFGHIJ");
    const Case cases[] = {
        {"expandedSize 0: all cells at once", METHOD_STORED, ten, 0, 0},
        {"smaller than the real size: the bar stops at ten", METHOD_STORED, ten, 5, 0},
        {"larger than the real size: the bar ends short", METHOD_STORED, ten, 20, 0},
        {"larger, run-length", METHOD_RUNLENGTH, Bytes(300, 'q'), 1000, 0},
        {"empty stored member with a non-zero CRC", METHOD_STORED, {}, 0, 0x1234},
        {"empty run-length member", METHOD_RUNLENGTH, {}, 0, 0},
    };
    std::vector<Scenario> scenarios;
    for (const Case& c : cases) {
        Scenario scenario;
        scenario.what = c.what;
        scenario.archive = concat({packedMember(c.method, "SIZE.DAT", c.content, c.crcDelta, c.expandedSize), endRecord()});
        scenarios.push_back(scenario);
    }
    expectSameAsHost(dosbox, scenarios);
}

TEST(DosBoxMembers, SkippedAndRefusedMembers) {
    std::string dosbox;
    if (!dosRunsPossible(dosbox)) GTEST_SKIP() << "dosbox or SFXSTUB.EXE is missing";
    std::vector<Scenario> scenarios;
    Scenario unsupported;
    unsupported.what = "methods 1 and 4 to 7";
    for (const uint8_t method : {1, 4, 5, 6, 7})
        unsupported.archive = concat({unsupported.archive, packedMember(method, "UNSUP.DAT", text("data"))});
    unsupported.archive = concat({unsupported.archive, endRecord()});
    scenarios.push_back(unsupported);
    for (const char* name : {"SUB/F.TXT", "SUB\\F.TXT", "C:F.TXT", "\\ROOT", ":", "."}) {
        Scenario unsafe;
        unsafe.what = name;
        unsafe.archive = concat({stored(name, "escape"), stored("NEXT.TXT", "n"), endRecord()});
        unsafe.folders = {"SUB"};
        scenarios.push_back(unsafe);
    }
    Scenario self;
    self.what = "member named as the self-extracting file";
    self.archive = concat({stored("SELF.EXE", "overwrite"), stored("NEXT.TXT", "n"), endRecord()});
    scenarios.push_back(self);
    Scenario selfThroughPrefix = self;
    selfThroughPrefix.what = "member named as the self-extracting file, through the prefix .\\";
    selfThroughPrefix.argument = ".";
    scenarios.push_back(selfThroughPrefix);
    Scenario directory;
    directory.what = "a folder of the member's name";
    directory.archive = concat({stored("DIR.TXT", "x"), stored("NEXT.TXT", "y"), endRecord()});
    directory.folders = {"DIR.TXT"};
    scenarios.push_back(directory);
    Scenario missingFolder;
    missingFolder.what = "a destination folder that does not exist";
    missingFolder.archive = concat({stored("A.TXT", "a"), endRecord()});
    missingFolder.argument = "NOWHERE";
    scenarios.push_back(missingFolder);
    expectSameAsHost(dosbox, scenarios);
}

// Here DOS and the host layer part: DOSBox answers a create on a drive it
// does not have with a code from 1 to 5, so each member "Could not open" and
// the walk goes on with level 0, where the host layer gives code 15, "Invalid
// drive", level 7 and the end of the walk.
TEST(DosBoxMembers, MissingDriveCannotBeOpened) {
    std::string dosbox;
    if (!dosRunsPossible(dosbox)) GTEST_SKIP() << "dosbox or SFXSTUB.EXE is missing";
    DosBoxSession session(freshTempDir());
    const fs::path folder = session.addRun({"SELF.EXE Q:", "", "", 0});
    makeDosSelfExtracting(folder, "SELF.EXE", concat({stored("A.TXT", "a"), stored("B.TXT", "b"), endRecord()}));
    const std::vector<DosOutcome> outcomes = session.run(dosbox);
    EXPECT_EQ(outcomes[0].console, "Could not open Q:A.TXT\r\nCould not open Q:B.TXT\r\n");
    EXPECT_EQ(outcomes[0].exitLevel, 1);
}

}  // namespace
