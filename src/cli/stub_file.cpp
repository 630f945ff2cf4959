#include "cli/stub_file.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "archive/records.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/dos_names.h"
#include "pack/sfx_builder.h"

namespace cli {

namespace {

bool hasRunnableExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string extension = name.substr(dot + 1);
    return extension == "EXE" || extension == "COM";
}

// The name a user probably meant: OUT.EXE for out.exe, ARCHIVE.EXE for archive.
std::string suggestedProgramName(const std::string& name) {
    DosNamer namer;
    const std::string dosName = namer.assign(name);
    return dosName.substr(0, dosName.find('.')) + ".EXE";
}

}  // namespace

std::string baseName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string defaultStubPath(StubKind kind) {
    std::string self = programPath;
    char link[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link - 1);
    if (length > 0) self.assign(link, static_cast<size_t>(length));
    const size_t slash = self.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : self.substr(0, slash);
    const std::string name = kind == StubKind::DOS ? "/SFXSTUB.EXE" : "/sfxstub";
    // Beside sfxkit in the build tree; in lib/sfxkit of an installation,
    // wherever its prefix is.
    const std::string besideIt = directory + name;
    const std::string installed = directory + "/../lib/sfxkit" + name;
    if (::access(besideIt.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0) return installed;
    return besideIt;
}

pack::Bytes loadStub(const std::string& path, StubKind kind) {
    std::string error;
    auto stub = pack::readWholeFile(path, error);
    if (!stub) {
        if (kind == StubKind::DOS)
            usageError("cannot read the DOS stub: " + error +
                       " (--dos needs SFXSTUB.EXE beside sfxkit, or --stub naming one)");
        usageError("cannot read the stub: " + error);
    }
    if (kind == StubKind::DOS && stubKindOf(*stub) != StubKind::DOS)
        usageError(path + ": not a DOS program (no MZ header); --dos needs the DOS stub SFXSTUB.EXE");
    const auto locator = pack::findLocator(*stub, error);
    if (!locator) usageError(path + ": not a stub sfxkit can use: " + error);
    // A stub's locator is all zeros until a builder fills it in: a set one
    // is a self-extracting file, whose old archive would lie dead inside.
    const auto filledIn = std::find_if(stub->begin() + static_cast<std::ptrdiff_t>(*locator),
                                       stub->begin() + static_cast<std::ptrdiff_t>(*locator + sizeof(ArchiveLocator)),
                                       [](uint8_t byte) { return byte != 0; });
    if (*locator + sizeof(ArchiveLocator) > stub->size() ||
        filledIn != stub->begin() + static_cast<std::ptrdiff_t>(*locator + sizeof(ArchiveLocator)))
        usageError(path + ": a self-extracting file, not a stub (its archive locator is set); use the stub itself");
    return std::move(*stub);
}

StubKind stubKindOf(const pack::Bytes& stub) {
    return stub.size() >= 2 && stub[0] == 'M' && stub[1] == 'Z' ? StubKind::DOS : StubKind::HOST;
}

std::string ownNameFor(const std::string& path, StubKind kind) {
    const std::string name = baseName(path);
    // The stub opens the file the system says is running; its own name is
    // only the fallback where the system gives no path, and stays empty
    // where the name could not be one.
    if (kind == StubKind::HOST) return pack::isValidOwnName(name) ? name : std::string();
    if (!isDosName(name) || !hasRunnableExtension(name))
        usageError(path + ": a DOS self-extracting file needs an 8.3 upper-case name ending in .EXE or .COM, "
                   "such as " + suggestedProgramName(name) + ", to be started and to find itself");
    return name;
}

}  // namespace cli
