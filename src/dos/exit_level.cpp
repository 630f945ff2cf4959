/*
 * Raises the shared exit level; a lower one changes nothing.
 */
#include "dos/exit_level.h"

#include "dos/context.h"

void raiseExitLevel(uint8_t level) {
    if (context.exitLevel < level) context.exitLevel = level;
}
