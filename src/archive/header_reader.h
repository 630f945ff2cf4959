#pragma once
// Reads the archive record by record: shows comments, reads and checks member
// headers, recognises the end record and resynchronises after damage.

#include <stdint.h>

#include "archive/records.h"

// 1: a member header with method 1 to 10 is current in the context and the
// archive's file pointer stands just after it. 0: the walk must stop (the end
// record, the end of the file during a scan, or a reported DOS read error).
uint16_t readMemberHeader();

// 1 when the context's current header is valid, else 0; changes nothing.
uint16_t validateHeader();
uint16_t validateHeader(const MemberHeader& header);

// The name rule alone: 0 to 12 characters from 21h to 7Eh followed by a NUL
// inside the 13-byte field, at most one dot, at most 4 characters from the
// dot on.
bool validateName(const char (&name)[NAME_FIELD_SIZE]);

// Puts the context's header into the reset state: marker 0, method FFh, and
// FFh in every byte from name to the end of expandedSize.
void resetHeader();
