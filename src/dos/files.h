#pragma once
// The DOS file services whose failures are reported the same way everywhere.

#include <stdint.h>

constexpr int32_t NO_HANDLE = -1;

// The current position of an open file (42h, method 1, distance 0); a failure
// is not reported and the value is used as it comes.
uint32_t tellPosition(uint16_t handle);
// Opens the running program's own file with read access only (3Dh, mode 0):
// the file the system says is running (the path DOS 3 and later keep after
// the environment strings), else ownName in the current folder where the
// system gives no path. The handle, or -1 after reporting the failure with
// ownName. The stub never writes to its own file, so a read-only file, one of
// another user or one on a read-only disk still extracts; and a renamed file,
// one started from another folder, finds itself and not a file of its name
// in the current folder.
int32_t openOwnFile(const char* ownName);
// 3Ch with attribute 0 (creates or truncates): the handle, or -1 after reporting.
int32_t createFile(const char* name);
// Codes 1 to 5: "Could not open " and the name, exit level raised to 1;
// others through the DOS error table (level 7).
int32_t checkOpenResult(bool failed, uint16_t codeOrHandle, const char* name);
