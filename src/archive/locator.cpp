#include "archive/locator.h"

namespace {

struct TaggedLocator {
    char tag[LOCATOR_TAG_SIZE];
    ArchiveLocator locator;
};

}  // namespace

// The builder finds the tag in the stub file and rewrites the 17 bytes after
// it, so the values must be read from memory at run time: volatile keeps the
// compiler from folding in the ones written here. The tag is spelled out
// character by character so that it occurs in the stub exactly once.
__attribute__((used)) volatile TaggedLocator embeddedLocator = {
    {'S', 'F', 'X', 'K', 'I', 'T', '-', 'L', 'O', 'C', 'A', 'T', 'O', 'R', '-', '1'},
    {0, {0}},
};

ArchiveLocator readArchiveLocator() {
    ArchiveLocator copy;
    copy.archiveOffset = embeddedLocator.locator.archiveOffset;
    for (uint16_t i = 0; i < NAME_FIELD_SIZE; ++i) copy.ownName[i] = embeddedLocator.locator.ownName[i];
    copy.ownName[MAX_NAME_LENGTH] = '\0';
    return copy;
}
