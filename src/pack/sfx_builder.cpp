/*
 * Makes a self-extracting file from a copy of the stub, with the locator behind its tag filled in
 * and the archive appended, so that the archive starts where the stub ended. The file helpers load
 * a whole file into memory and replace one through a temporary beside it. Failures come back as an
 * empty optional or false, with the reason in error, which is left alone on success.
 */
#include "pack/sfx_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/header_reader.h"

namespace pack {

std::optional<size_t> findLocator(const Bytes& stub, std::string& error) {
    const auto tagBegin = LOCATOR_TAG;
    const auto tagEnd = LOCATOR_TAG + LOCATOR_TAG_SIZE;
    const auto first = std::search(stub.begin(), stub.end(), tagBegin, tagEnd);
    if (first == stub.end()) {
        error = "the stub holds no archive locator (tag " + std::string(LOCATOR_TAG) + " not found)";
        return std::nullopt;
    }
    // Starting one byte on finds any further match, even an overlapping one. With two tags there
    // would be no telling which locator the stub reads.
    if (std::search(first + 1, stub.end(), tagBegin, tagEnd) != stub.end()) {
        error = "the stub holds the locator tag more than once";
        return std::nullopt;
    }
    const size_t locator = static_cast<size_t>(first - stub.begin()) + LOCATOR_TAG_SIZE;
    // A locator that ends exactly at the stub's end still passes. This check keeps the memcpy in
    // stubWithLocator within the buffer.
    if (locator + sizeof(ArchiveLocator) > stub.size()) {
        error = "the stub ends inside its archive locator";
        return std::nullopt;
    }
    return locator;
}

bool isValidOwnName(const std::string& ownName) {
    // The size is checked before the copy, so the name fits the zeroed field and a NUL is left to
    // end it.
    if (ownName.empty() || ownName.size() > MAX_NAME_LENGTH) return false;
    char field[NAME_FIELD_SIZE] = {};
    std::memcpy(field, ownName.data(), ownName.size());
    return validateName(field);
}

std::optional<Bytes> stubWithLocator(const Bytes& stub, uint64_t archiveSize, const std::string& ownName,
                                     std::string& error) {
    // Empty: no name for the stub to fall back on where the system gives it
    // no path of the running file.
    if (!ownName.empty() && !isValidOwnName(ownName)) {
        error = "the output name '" + ownName +
                "' cannot be the stub's own name: it needs 1 to 12 characters from '!' to '~', at most one dot "
                "and at most 3 characters after it";
        return std::nullopt;
    }
    const std::optional<size_t> where = findLocator(stub, error);
    if (!where) return std::nullopt;
    // Subtracting avoids a sum that a huge archiveSize could wrap. A stub of 100,000 bytes leaves
    // room for 4,294,867,295 more.
    if (archiveSize > UINT32_MAX - stub.size()) {
        error = "the self-extracting file would exceed 4 GiB";
        return std::nullopt;
    }
    ArchiveLocator locator{};
    locator.archiveOffset = static_cast<uint32_t>(stub.size());
    std::memcpy(locator.ownName, ownName.data(), ownName.size());

    Bytes result(stub);
    // The locator is overwritten in place, so the stub keeps its size and archiveOffset stays true
    // once the archive is appended.
    std::memcpy(result.data() + *where, &locator, sizeof locator);
    return result;
}

std::optional<Bytes> buildSelfExtracting(const Bytes& stub, const Bytes& archive, const std::string& ownName,
                                         std::string& error) {
    std::optional<Bytes> result = stubWithLocator(stub, archive.size(), ownName, error);
    if (result) result->insert(result->end(), archive.begin(), archive.end());
    return result;
}

std::optional<Bytes> readWholeFile(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Read straight into the result, sized by the file (one more byte, to
    // see the end in the same call); a file that grows meanwhile gets more
    // room as it goes. The bytes are copied once, by the read itself.
    struct stat status {};
    // Pipes and other non-regular files have no useful size, so they start from 0 and rely on the
    // growth below.
    const size_t expected = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? static_cast<size_t>(status.st_size) : 0;
    Bytes bytes(expected + 1);
    size_t filled = 0;
    for (;;) {
        // There must be room before each read, since a read of zero bytes returns 0 and would pass
        // for the end of the file. From an expected size of 0 the buffer goes from 1 byte to
        // 65,537, then 131,073.
        if (filled == bytes.size()) bytes.resize(bytes.size() + std::max<size_t>(bytes.size() / 2, 65536));
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

bool writeFileAtomically(const std::string& path, const Bytes& bytes, bool executable, std::string& error) {
    // The temporary lies in the target's directory, so the rename stays on one file system and
    // swaps the file in a single step. Until then an existing target is untouched.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const auto fail = [&](const std::string& what) {
        error = path + ": " + what;
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    };
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        written += static_cast<size_t>(n);
    }
    // umask can only be read by setting it, so it is put back at once. mkstemp creates the file
    // for its owner alone; with a mask of 022 the mode becomes 0755 or 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = (executable ? 0777 : 0666) & ~mask;
    if (::fchmod(fd, mode) != 0) return fail(std::strerror(errno));
    // Closing can be the first to report a failed write, so it is checked before the rename. The
    // fail helper is not used from here on, as it would close the descriptor again.
    if (::close(fd) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace pack
