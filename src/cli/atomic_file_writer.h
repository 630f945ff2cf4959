#pragma once
// Writes one file safely: into a new temporary file beside the target, which
// is renamed over the target only once it is complete (and stamped). A
// failure leaves no file and an existing target as it was; a symbolic link
// at the target is replaced by the rename, never written through; SIGINT,
// SIGTERM and SIGHUP remove the temporary file (see interrupt_cleanup.h).

#include <optional>
#include <string>
#include <vector>

#include "platform/host/dos_clock.h"
#include "pack/record_writer.h"

namespace cli {

enum class FileKind {
    DATA,     // read and write bits as the umask allows
    PROGRAM,  // the run bits too
};

class AtomicFileWriter {
public:
    // Creates the temporary file for directory/name; an I/O error when it cannot.
    AtomicFileWriter(const std::string& directory, const std::string& name, FileKind kind = FileKind::DATA);
    ~AtomicFileWriter();  // removes the temporary file unless committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(const uint8_t* data, size_t count);

    // Writes what is pending, sets the date and time when given (left as they
    // are when the words name no moment) and renames the file to target. The
    // reason when something failed; the temporary file is gone then.
    std::optional<std::string> commit(const std::string& target, std::optional<host::DosStamp> stamp = std::nullopt);

private:
    bool flush();
    bool writeOut(const uint8_t* data, size_t count);

    int fd_ = -1;
    FileKind kind_;
    std::string temporary_;
    std::string buffer_;
    std::string error_;
};

// Writes bytes to path through an AtomicFileWriter, with the signal cleanup
// installed; an I/O error naming path when that fails.
void writeWholeFile(const std::string& path, const pack::Bytes& bytes, FileKind kind);
// The same for a file made of pieces, written one after another as they are.
void writeWholeFile(const std::string& path, const std::vector<pack::Bytes>& pieces, FileKind kind);

}  // namespace cli
