#pragma once
// Writes one member file safely: into a new temporary file beside the
// target, which is renamed over the target only once the member is complete
// and stamped. A failure leaves no file; a symbolic link at the target is
// replaced by the rename, never written through.

#include <optional>
#include <string>

#include "cli/dos_time.h"

namespace cli {

class MemberWriter {
public:
    // Creates the temporary file in directory; an I/O error when it cannot.
    MemberWriter(const std::string& directory, const std::string& name);
    ~MemberWriter();  // removes the temporary file unless committed
    MemberWriter(const MemberWriter&) = delete;
    MemberWriter& operator=(const MemberWriter&) = delete;

    void write(const uint8_t* data, size_t count);

    // Writes what is pending, sets the date and time (left as they are when
    // the words name no moment) and renames the file to target. The reason
    // when something failed; the temporary file is gone then.
    std::optional<std::string> commit(const std::string& target, DosStamp stamp);

private:
    bool flush();

    int fd_ = -1;
    std::string temporary_;
    std::string buffer_;
    std::string error_;
};

}  // namespace cli
