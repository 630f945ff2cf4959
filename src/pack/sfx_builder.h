#pragma once
// Makes a self-extracting file: the stub with its ArchiveLocator filled in,
// then the archive records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/record_writer.h"

namespace pack {

// Where the 17 locator bytes start (just behind the tag), or nothing with the
// reason in error when the tag is missing or occurs more than once.
std::optional<size_t> findLocator(const Bytes& stub, std::string& error);

// Whether ownName passes the stub's own name rules (at most 12 characters
// from 21h to 7Eh, at most one dot, at most three characters after it).
bool isValidOwnName(const std::string& ownName);

// The stub with archiveOffset = the stub's size and ownName written into its
// locator, for an archive of archiveSize bytes to follow it. Nothing on
// failure, with the reason.
std::optional<Bytes> stubWithLocator(const Bytes& stub, uint64_t archiveSize, const std::string& ownName,
                                     std::string& error);

// That stub followed by the archive.
std::optional<Bytes> buildSelfExtracting(const Bytes& stub, const Bytes& archive, const std::string& ownName,
                                         std::string& error);

// Reads a whole file; nothing with the reason on failure.
std::optional<Bytes> readWholeFile(const std::string& path, std::string& error);

// Writes bytes to a temporary file beside path and renames it over path, so
// that a failure leaves no partial file; executable adds the run bits.
bool writeFileAtomically(const std::string& path, const Bytes& bytes, bool executable, std::string& error);

}  // namespace pack
