#pragma once
// One self-extracting file run twice: by the host stub (sfxstub) and by
// SFXSTUB.EXE in DOSBox, each in a folder prepared alike. What the DOS run
// gives must be what the host run gives: console bytes, exit level and every
// file left behind, except where DOSBox itself differs from DOS (see
// dosConsoleOf and expectSameAsHost).

#include <string>
#include <utility>
#include <vector>

#include "pack/record_writer.h"

namespace sfxtest {

struct Scenario {
    const char* what = "";
    pack::Bytes archive;
    std::vector<std::pair<std::string, pack::Bytes>> files;  // there before the run: name, contents
    std::vector<std::string> folders;                         // there before the run
    std::string argument;                                     // the destination word; empty: none
    std::string keys;                                         // must end in an answer (see DosRun)
    std::string sfxName = "SELF.EXE";
    std::string renamedTo;          // the file is renamed to this before the run; empty: not renamed
    std::string startFolder;        // started from this subfolder, by a path to its parent; empty: from its own
    bool readOnly = false;          // the self-extracting file has the read-only attribute
    unsigned reserveKilobytes = 0;  // DOS: taken away with LOADFIX first ...
    std::string hostFreeParagraphs; // ... and the host's free memory for the same shortage; empty: all
};

// The host's console as DOSBox shows it: DOSBox's 01h does not echo a key
// read from redirected input, so what follows the overwrite question up to
// its line end (the keys read) is dropped.
std::string dosConsoleOf(const std::string& hostConsole);

// Whether dosbox and SFXSTUB.EXE are both there; under CI=true a missing one
// also records a failure. Sets dosbox to its path.
bool dosRunsPossible(std::string& dosbox);

// Runs every scenario on the host and, in one DOSBox start, on DOS, and
// compares the two. Time stamps are not compared: DOSBox accepts 5701h and
// does nothing.
void expectSameAsHost(const std::string& dosbox, const std::vector<Scenario>& scenarios);

}  // namespace sfxtest
