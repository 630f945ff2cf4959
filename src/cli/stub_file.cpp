#include "cli/stub_file.h"

#include <unistd.h>

#include <climits>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "pack/sfx_builder.h"

namespace cli {

std::string baseName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string defaultStubPath() {
    std::string self = programPath;
    char link[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link - 1);
    if (length > 0) self.assign(link, static_cast<size_t>(length));
    const size_t slash = self.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : self.substr(0, slash);
    return directory + "/sfxstub";
}

pack::Bytes loadStub(const std::string& path) {
    std::string error;
    auto stub = pack::readWholeFile(path, error);
    if (!stub) usageError("cannot read the stub: " + error);
    if (!pack::findLocator(*stub, error)) usageError(path + ": not a stub sfxkit can use: " + error);
    return std::move(*stub);
}

std::string ownNameFor(const std::string& path) {
    const std::string name = baseName(path);
    if (!pack::isValidOwnName(name))
        usageError(path + ": the self-extracting file finds itself by its own name, and '" + name +
                   "' cannot be one: it needs 1 to 12 characters from '!' to '~', at most one dot and at most 3 "
                   "characters after it (or use --plain)");
    return name;
}

}  // namespace cli
