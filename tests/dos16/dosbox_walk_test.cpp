// The archive walk of SFXSTUB.EXE in DOSBox: comments, the end record,
// damaged headers and resynchronisation, members stepped over, the file not
// finding itself, too little memory and the destination word, each compared
// with what the host stub does with the same self-extracting file.
#include <gtest/gtest.h>

#include "dos16/archive_building.h"
#include "dos16/host_comparison.h"

namespace {

using namespace sfxtest;

Bytes unsupported(uint8_t method, const Bytes& packed = {}) { return packedMember(method, "SKIP.DAT", packed); }

Bytes text(std::string_view bytes) { return Bytes(bytes.begin(), bytes.end()); }

Scenario archiveOnly(const char* what, const Bytes& archive) {
    Scenario scenario;
    scenario.what = what;
    scenario.archive = archive;
    scenario.sfxName = "WALK.EXE";
    return scenario;
}

TEST(DosBoxWalk, RecordsDamageAndResynchronisation) {
    std::string dosbox;
    if (!dosRunsPossible(dosbox)) GTEST_SKIP() << "dosbox or SFXSTUB.EXE is missing";
    const Bytes end = endRecord();
    expectSameAsHost(dosbox, {
        archiveOnly("end record first", end),
        archiveOnly("end record followed by junk", concat({end, text("trailing junk 1A 1A")})),
        archiveOnly("comment of length 0", concat({commentRecord(""), end})),
        archiveOnly("comment with a NUL", concat({commentRecord(std::string_view("shown\0hidden", 12)), end})),
        archiveOnly("comment with CR LF", concat({commentRecord("one\r\ntwo"), end})),
        archiveOnly("comments around members",
                    concat({commentRecord("first"), commentRecord("second"), unsupported(5), commentRecord("last"), end})),
        archiveOnly("control bytes pass unchanged", concat({commentRecord("\x07\x1b[0m\xb0"), end})),
        archiveOnly("bad record, valid header 1 byte later", concat({text("X"), unsupported(5), end})),
        archiveOnly("bad record, valid header 10 bytes later", concat({text("BADBYTES!!"), unsupported(7), end})),
        archiveOnly("end record in a damaged stretch", concat({text("junk"), end, unsupported(5)})),
        archiveOnly("overlapping candidate", concat({text("Z"), Bytes{0x1A, 0x0B}, unsupported(4), end})),
        archiveOnly("method 11", concat({Bytes{0x1A, 0x0B}, Bytes(27, 0), end})),
        archiveOnly("missing end record", unsupported(1)),
        archiveOnly("empty archive", {}),
        archiveOnly("cut after the marker", Bytes{0x1A}),
        archiveOnly("cut after a comment marker", Bytes{0xFE}),
        archiveOnly("cut inside a member header", concat({Bytes{0x1A, 0x05}, text("NAME")})),
        archiveOnly("members stepped over by packedSize",
                    concat({unsupported(1, concat({end, commentRecord("never")})),
                            unsupported(4, Bytes{0x1A, 0x00, 0xFE, 0x01, 0x41}), unsupported(5, Bytes(300, 0x1A)),
                            unsupported(6), unsupported(7, text("data")), end})),
        archiveOnly("a damaged stretch longer than a buffer",
                    concat({Bytes(70000, 0x1A), commentRecord("after"), unsupported(6), end})),
    });
}

TEST(DosBoxWalk, SetUpFailures) {
    std::string dosbox;
    if (!dosRunsPossible(dosbox)) GTEST_SKIP() << "dosbox or SFXSTUB.EXE is missing";
    const Bytes hello = concat({commentRecord("hello"), endRecord()});
    // The stub opens the file DOS says is running (the path after the
    // environment strings), not its name in the current folder.
    Scenario renamed = archiveOnly("renamed: finds itself", hello);
    renamed.renamedTo = "RENAMED.EXE";
    Scenario elsewhere = archiveOnly("started from another folder: finds itself", hello);
    elsewhere.startFolder = "ELSEWHER";
    Scenario decoy = archiveOnly("started from a folder holding a decoy of its name: finds itself", hello);
    decoy.startFolder = "ELSEWHER";
    decoy.files = {{"ELSEWHER/WALK.EXE", text("a decoy: no archive here")}};
    // The stub only reads its own file: the read-only attribute is no obstacle.
    Scenario readOnly = archiveOnly("read-only attribute: extracts all the same",
                                    concat({packedMember(2, "A.TXT", text("read-only")), endRecord()}));
    readOnly.readOnly = true;
    // Free paragraphs once the stub has shrunk itself: DOSBox leaves 632 KB
    // free, LOADFIX takes the given amount, the stub keeps 1,024 paragraphs.
    Scenario noState = archiveOnly("no room for the decoder state area (about 1,650 paragraphs)", hello);
    noState.reserveKilobytes = 590;
    noState.hostFreeParagraphs = "1650";
    Scenario noInput = archiveOnly("no room for the input buffer (about 2,930 paragraphs)", hello);
    noInput.reserveKilobytes = 570;
    noInput.hostFreeParagraphs = "2930";
    Scenario enough = archiveOnly("enough for everything (about 4,200 paragraphs)", hello);
    enough.reserveKilobytes = 550;
    enough.hostFreeParagraphs = "4200";
    Scenario tooLong = archiveOnly("destination word of 67 characters", hello);
    tooLong.argument = std::string(67, 'D');
    Scenario longest = archiveOnly("destination word of 66 characters", hello);
    longest.argument = std::string(66, 'D');
    expectSameAsHost(dosbox, {renamed, elsewhere, decoy, readOnly, noState, noInput, enough, tooLong, longest});
}

}  // namespace
