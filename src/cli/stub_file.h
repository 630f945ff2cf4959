#pragma once
// The stub that self-extracting files are made from.

#include <string>

#include "pack/record_writer.h"

namespace cli {

// Which program the self-extracting file is made of.
enum class StubKind {
    HOST,  // sfxstub, for the machine sfxkit runs on
    DOS,   // SFXSTUB.EXE, a DOS program
};

// The stub of that kind for the running sfxkit: beside it (build/bin/sfxstub
// or build/bin/SFXSTUB.EXE), else in ../lib/sfxkit/ of where it lies (an
// installation under any prefix).
std::string defaultStubPath(StubKind kind);

// Reads the stub at path and checks that it holds its locator (and, for a
// DOS stub, that it is a DOS program); a usage error when it cannot be read
// or is no stub of that kind.
pack::Bytes loadStub(const std::string& path, StubKind kind);

// DOS for a DOS program (an MZ header), else HOST.
StubKind stubKindOf(const pack::Bytes& stub);

// The base name the self-extracting file at path carries in its locator, for
// the stub's fallback where the system names no running file: for a host
// stub any name goes, and one outside the stub's name rules leaves the field
// empty. A DOS program needs an 8.3 upper-case name ending in .EXE or .COM
// (a usage error otherwise), or DOS would neither start it nor find it.
std::string ownNameFor(const std::string& path, StubKind kind);

// The last component of a path.
std::string baseName(const std::string& path);

// The folder a path names its file in: "." for a bare name.
std::string folderOf(const std::string& path);

}  // namespace cli
