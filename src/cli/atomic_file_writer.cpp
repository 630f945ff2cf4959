/*
 * Builds a file under a temporary name and moves it into place with a rename. Bytes pass through
 * write into a buffer of 1 MiB and from there to the descriptor; the first failure is kept in
 * error_ and comes out at commit. commit may be called once, after the last write. An open fd_
 * marks a file not yet committed, which the destructor removes.
 */
#include "cli/atomic_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "cli/cli_error.h"
#include "cli/interrupt_cleanup.h"
#include "cli/stub_file.h"

namespace cli {

namespace {

constexpr size_t WRITE_BLOCK = 1 << 20;

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& directory, const std::string& name, FileKind kind)
    : kind_(kind), temporary_(directory + "/." + name + ".sfxkit-XXXXXX") {
    {
        // Creating the file and registering its name belong together under this guard, so that a
        // signal does not fall between them and leave the file behind.
        const InterruptsHeld held;
        // Replaces the X's in temporary_ in place, so from here on it is the real name.
        fd_ = ::mkstemp(temporary_.data());
        if (fd_ >= 0) setInterruptedTemporary(temporary_.c_str());
    }
    if (fd_ < 0) ioError(directory + "/" + name + ": cannot create: " + std::strerror(errno));
    buffer_.reserve(WRITE_BLOCK);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
    // The registered pointer refers to temporary_'s own text, so it is withdrawn before that
    // string is destroyed.
    setInterruptedTemporary(nullptr);
}

void AtomicFileWriter::write(const uint8_t* data, size_t count) {
    if (!error_.empty()) return;
    // A piece as large as the buffer goes out as it is, not copied into it.
    if (count >= WRITE_BLOCK) {
        // What is buffered goes first, to keep the bytes in order.
        if (flush()) writeOut(data, count);
        return;
    }
    buffer_.append(reinterpret_cast<const char*>(data), count);
    if (buffer_.size() >= WRITE_BLOCK) flush();
}

bool AtomicFileWriter::flush() {
    writeOut(reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size());
    buffer_.clear();
    return error_.empty();
}

bool AtomicFileWriter::writeOut(const uint8_t* data, size_t count) {
    size_t written = 0;
    // A write may take only part of the data; the loop goes on from where it stopped.
    while (written < count) {
        const ssize_t n = ::write(fd_, data + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? std::strerror(errno) : "the disk is full";
            break;
        }
        written += static_cast<size_t>(n);
    }
    return error_.empty();
}

std::optional<std::string> AtomicFileWriter::commit(const std::string& target, std::optional<host::DosStamp> stamp) {
    // For failures while fd_ is still open. The reason text is made before the call, so close and
    // unlink cannot disturb errno first.
    const auto fail = [&](const std::string& reason) -> std::optional<std::string> {
        ::close(fd_);
        ::unlink(temporary_.c_str());
        fd_ = -1;
        return reason;
    };
    if (!error_.empty() || !flush()) return fail(error_);
    // mkstemp makes the file for its owner alone; the file gets what new files get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 a program gets 0755 and data 0644.
    const mode_t mode = kind_ == FileKind::PROGRAM ? 0777 : 0666;
    if (::fchmod(fd_, mode & ~mask) != 0) return fail(std::strerror(errno));
    // Words that name no moment leave the file's time as the write made it.
    if (stamp && host::stampFile(fd_, *stamp) == host::StampResult::FAILED) return fail(std::strerror(errno));
    // close can still report a failed write, so it is checked before the rename. The descriptor is
    // given up either way and must not be closed again.
    if (::close(fd_) != 0) {
        fd_ = -1;
        const std::string reason = std::strerror(errno);
        ::unlink(temporary_.c_str());
        return reason;
    }
    fd_ = -1;
    // Until this succeeds an existing target is untouched.
    if (::rename(temporary_.c_str(), target.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary_.c_str());
        return reason;
    }
    return std::nullopt;
}

namespace {

template <typename Pieces>
void writePieces(const std::string& path, const Pieces& pieces, FileKind kind) {
    installInterruptCleanup();
    // The temporary file goes into the target's own folder, since rename cannot cross file
    // systems.
    AtomicFileWriter writer(folderOf(path), baseName(path), kind);
    for (const pack::Bytes& piece : pieces) writer.write(piece.data(), piece.size());
    if (const auto failure = writer.commit(path)) ioError(path + ": cannot write: " + *failure);
}

}  // namespace

void writeWholeFile(const std::string& path, const pack::Bytes& bytes, FileKind kind) {
    // The reference wrapper lets a single piece use the same loop without copying its bytes.
    writePieces(path, std::initializer_list<std::reference_wrapper<const pack::Bytes>>{bytes}, kind);
}

void writeWholeFile(const std::string& path, const std::vector<pack::Bytes>& pieces, FileKind kind) {
    writePieces(path, pieces, kind);
}

}  // namespace cli
