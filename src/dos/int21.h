#pragma once
// dos/ owns the stub's view of DOS: the INT 21h services, far pointers, messages, errors, the context.
// The DOS services the stub calls: one function per INT 21h function it uses.
// What is passed and what comes back mirror the registers of the real call: a
// carry flag, and a result (AX, DX:AX) or a DOS error code. src/platform/host
// provides them on POSIX; every other folder sees DOS only through this header.

#include <stdint.h>

#include "dos/far_ptr.h"

namespace dos {

// DOS error codes that the stub tells apart or that the host layer produces.
enum DosErrorCode : uint16_t {
    DOS_ERROR_INVALID_FUNCTION = 1,
    DOS_ERROR_FILE_NOT_FOUND = 2,
    DOS_ERROR_PATH_NOT_FOUND = 3,
    DOS_ERROR_TOO_MANY_OPEN_FILES = 4,
    DOS_ERROR_ACCESS_DENIED = 5,
    DOS_ERROR_INVALID_HANDLE = 6,
    DOS_ERROR_INSUFFICIENT_MEMORY = 8,
    DOS_ERROR_INVALID_BLOCK = 9,
    DOS_ERROR_INVALID_DRIVE = 15,
    DOS_ERROR_NO_MORE_FILES = 18,
    DOS_ERROR_WRITE_FAULT = 29,
    DOS_ERROR_READ_FAULT = 30,
    DOS_ERROR_GENERAL_FAILURE = 31,
};

// Carry clear: value is the result (a handle, a byte count, a segment).
// Carry set: value is the DOS error code.
struct DosResult {
    bool carry;
    uint16_t value;
};

// 42h answers with a 32-bit position in DX:AX, or an error code.
struct SeekResult {
    bool carry;
    uint16_t error;
    uint32_t position;
};

// 48h and 4Ah: on failure BX holds the largest block that would have fitted.
struct MemoryResult {
    bool carry;
    uint16_t value;        // segment (48h) or error code
    uint16_t largestFree;  // paragraphs, when carry is set
};

// One key read with echo. The host also reports the end of redirected input,
// which DOS itself has no way to tell.
struct KeyResult {
    bool endOfInput;
    uint8_t key;
};

enum SeekMethod : uint8_t { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };
enum AccessMode : uint8_t { ACCESS_READ = 0, ACCESS_WRITE = 1, ACCESS_READ_WRITE = 2 };

constexpr uint16_t ATTRIBUTE_NORMAL = 0;
constexpr uint16_t ATTRIBUTES_FILES = 7;   // read-only, hidden, system: every file, no directory
constexpr uint16_t DISK_TRANSFER_AREA_SIZE = 43;

KeyResult readKeyWithEcho();                                                           // 01h
void displayCharacter(uint8_t character);                                              // 02h
void setDiskTransferArea(FarPtr<uint8_t> area);                                        // 1Ah
FarPtr<uint8_t> getDiskTransferArea();                                                 // 2Fh
DosResult createFile(const char* path, uint16_t attribute);                           // 3Ch
DosResult openFile(const char* path, uint8_t accessMode);                             // 3Dh
DosResult closeFile(uint16_t handle);                                                  // 3Eh
DosResult readFile(uint16_t handle, FarPtr<uint8_t> buffer, uint16_t count);           // 3Fh
DosResult writeFile(uint16_t handle, FarPtr<const uint8_t> buffer, uint16_t count);    // 40h
DosResult deleteFile(const char* path);                                                // 41h
SeekResult moveFilePointer(uint16_t handle, uint8_t method, int32_t distance);         // 42h
MemoryResult allocateMemory(uint16_t paragraphs);                                      // 48h
MemoryResult resizeMemory(uint16_t segment, uint16_t paragraphs);                      // 4Ah
[[noreturn]] void terminate(uint8_t returnCode);                                       // 4Ch
DosResult findFirst(const char* pattern, uint16_t attributes);                         // 4Eh
DosResult setFileDateTime(uint16_t handle, uint16_t date, uint16_t time);              // 5701h

// The program segment prefix: its segment (62h); the command tail lies at 81h in it.
uint16_t programSegmentPrefix();

// The path of the file the system says is running, or fallback where the
// system gives none. On DOS 3 and later it is the one stored after the environment
// strings (the environment's segment is at offset 2Ch of the program segment
// prefix; after the empty string that ends the strings, a word 1, then the
// path), which the start-up code hands to function 60h (canonical name).
const char* runningProgramPath(const char* fallback);

// segment:offset to a far pointer into the address space.
FarPtr<uint8_t> farPointer(uint16_t segment, uint16_t offset);

// Whether path names the file open on handle, however it is spelled (on DOS by
// comparing the canonical names that function 60h gives).
bool namesOpenFile(const char* path, uint16_t handle);

}  // namespace dos
