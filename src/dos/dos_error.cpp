/*
 * Maps DOS error codes to texts and records failures in the shared exit level.
 */
#include "dos/dos_error.h"

#include "dos/console.h"
#include "dos/context.h"
#include "dos/exit_level.h"
#include "dos/messages.h"

namespace {

struct DosErrorEntry {
    uint8_t code;  // 0 closes the table and matches every code
    const char* text;
};

constexpr DosErrorEntry DOS_ERROR_TABLE[] = {
    {15, MSG_INVALID_DRIVE},
    {100, MSG_DISK_READ_ERROR},
    {101, MSG_DISK_FULL},
    {0, MSG_DISK_ERROR},
};

}  // namespace

const char* dosErrorText(uint16_t code) {
    // Codes differing only in the high byte share a text: 0x010F matches 15.
    const uint8_t lowByte = static_cast<uint8_t>(code);
    const DosErrorEntry* entry = DOS_ERROR_TABLE;
    while (entry->code != 0 && entry->code != lowByte) ++entry;
    return entry->text;
}

void reportDosError(uint16_t code) {
    // Plain assignment cannot lower the level here, because 7 is the highest defined.
    context.exitLevel = EXIT_DOS_ERROR;
    printLine(dosErrorText(code));
}

void reportNoMemory() {
    printLine(MSG_INSUFFICIENT_MEMORY);
    raiseExitLevel(EXIT_NO_MEMORY);
}
