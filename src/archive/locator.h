#pragma once

#include "archive/records.h"

// The ArchiveLocator that the builder of this self-extracting file wrote into
// the stub, with ownName always NUL-terminated.
ArchiveLocator readArchiveLocator();
