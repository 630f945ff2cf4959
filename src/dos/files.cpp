#include "dos/files.h"

#include "dos/console.h"
#include "dos/dos_error.h"
#include "dos/exit_level.h"
#include "dos/int21.h"
#include "dos/messages.h"

uint32_t tellPosition(uint16_t handle) {
    return dos::moveFilePointer(handle, dos::SEEK_FROM_CURRENT, 0).position;
}

int32_t checkOpenResult(bool failed, uint16_t codeOrHandle, const char* name) {
    if (!failed) return codeOrHandle;
    if (codeOrHandle >= 1 && codeOrHandle <= 5) {
        // The walk goes on, but something is not on disk: a script that
        // checks the level must not be told that all went well.
        printString(MSG_COULD_NOT_OPEN);
        printLine(name);
        raiseExitLevel(EXIT_DAMAGED);
    } else {
        reportDosError(codeOrHandle);
    }
    return NO_HANDLE;
}

int32_t openOwnFile(const char* ownName) {
    // ownName in the current folder only where the system names no file.
    const dos::DosResult result = dos::openFile(dos::runningProgramPath(ownName), dos::ACCESS_READ);
    return checkOpenResult(result.carry, result.value, ownName);
}

int32_t createFile(const char* name) {
    const dos::DosResult result = dos::createFile(name, dos::ATTRIBUTE_NORMAL);
    return checkOpenResult(result.carry, result.value, name);
}
