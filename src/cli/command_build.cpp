// sfxkit build --stub STUB ARCHIVE OUT
#include <sys/stat.h>

#include <utility>

#include "cli/archive_reader.h"
#include "cli/atomic_file_writer.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/stub_file.h"
#include "pack/sfx_builder.h"

namespace cli {

int commandBuild(const Arguments& args) {
    const auto parsed = parseCommand("build", args, {{"stub", 0, true}});
    if (!parsed) return EXIT_OK;
    const std::vector<std::string>& operands = parsed->operands();
    if (!parsed->has("stub")) commandUsageError("build", "--stub STUB is needed");
    if (operands.size() != 2) commandUsageError("build", "build needs ARCHIVE and OUT");
    const std::string& archivePath = operands[0];
    const std::string& outPath = operands[1];

    const std::string stubPath = parsed->value("stub", "");
    // OUT replaces neither of the files it is made from.
    struct stat out;
    if (::stat(outPath.c_str(), &out) == 0) {
        if (S_ISDIR(out.st_mode)) ioError(outPath + ": is a directory");
        for (const auto& [what, path] : {std::pair{"the stub", &stubPath}, std::pair{"the archive", &archivePath}}) {
            struct stat input;
            if (::stat(path->c_str(), &input) == 0 && input.st_dev == out.st_dev && input.st_ino == out.st_ino)
                usageError(outPath + ": OUT cannot be " + what + " it is made from (" + *path + ")");
        }
    }
    const pack::Bytes stub = loadStub(stubPath, StubKind::HOST);
    const std::string ownName = ownNameFor(outPath, stubKindOf(stub));
    std::string error;
    const auto archive = pack::readWholeFile(archivePath, error);
    if (!archive) usageError(error);
    // The archive goes in as it stands: a stream damaged from its first
    // byte on is what the stub's resynchronisation is for.
    MemoryBytes archiveBytes(*archive);
    if (isSelfExtracting(archiveBytes)) usageError(archivePath + ": not a plain archive (it already has a stub)");
    const auto sfx = pack::buildSelfExtracting(stub, *archive, ownName, error);
    if (!sfx) usageError(error);
    writeWholeFile(outPath, *sfx, FileKind::PROGRAM);
    return EXIT_OK;
}

}  // namespace cli
