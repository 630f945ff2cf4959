#pragma once
// The stub's side of the record walk (record_walk.h): its own file read
// through DOS, comments and damage shown on the console, each member handed
// on for extraction; and the header rules both programs judge records by.

#include <stdint.h>

#include "archive/records.h"

// Called for each member the walk reads, its valid header current in the
// context and the file pointer just behind it; false ends the walk.
using MemberHandler = bool (*)(const void* data, uint32_t dataPlace);

// Walks the context's archive file from the record at start: a comment is
// shown as a line, a bad header as "Warning!  Encountered bad archive
// header!" and the scan's find as "Skipped N bytes."; a DOS read error is
// reported and ends the walk, as do the end record and the end of the file.
void walkArchiveRecords(uint32_t start, MemberHandler handleMember, const void* data);

// 1 when the header is valid (a member's or the end record's), else 0.
uint16_t validateHeader(const MemberHeader& header);

// The name rule alone: 0 to 12 characters from 21h to 7Eh followed by a NUL
// inside the 13-byte field, at most one dot, at most 4 characters from the
// dot on.
bool validateName(const char (&name)[NAME_FIELD_SIZE]);

// Puts a header into the reset state: marker 0, method FFh, and FFh in every
// byte from name to the end of expandedSize.
void resetHeader(MemberHeader& header);
