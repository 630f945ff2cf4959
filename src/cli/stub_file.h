#pragma once
// The stub that self-extracting files are made from.

#include <string>

#include "pack/record_writer.h"

namespace cli {

// build/bin/sfxstub: the sfxstub in the directory of the running sfxkit.
std::string defaultStubPath();

// Reads the stub at path and checks that it holds its locator; a usage error
// when it cannot be read or is no stub.
pack::Bytes loadStub(const std::string& path);

// The base name the self-extracting file at path would carry in its locator;
// a usage error when the stub could not find itself by it.
std::string ownNameFor(const std::string& path);

// The last component of a path.
std::string baseName(const std::string& path);

}  // namespace cli
