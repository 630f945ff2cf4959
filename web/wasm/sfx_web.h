#pragma once
// The browser page's view of the reading code: a small C interface over a
// byte source. The page's worker owns the chosen file and hands out slices of
// it on request; this module reads what it needs through sfx_source_read,
// walks the records as `sfxkit list` does, and tests or expands one member at
// a time through the same decoders and CRC as the stub.
//
// Every call runs to its end inside one call from the worker. A fault that
// the tool reports as a usage error (not an archive, cut short) reaches the
// worker through sfx_failed, and the call then traps: the worker shows the
// message and starts a fresh instance for the next file.

#include <stdint.h>

#define SFX_WEB_IMPORT(name) __attribute__((import_module("sfx"), import_name(name)))
#define SFX_WEB_EXPORT(name) __attribute__((export_name(name)))

extern "C" {

// ---- supplied by the worker ----------------------------------------------

// Copies up to count bytes of the file from offset into target; returns the
// bytes copied (fewer only at the end of the file).
SFX_WEB_IMPORT("source_read") uint32_t sfx_source_read(double offset, uint8_t* target, uint32_t count);
// The bytes a test or an expansion has produced so far in this member.
SFX_WEB_IMPORT("progress") void sfx_progress(double produced);
// A piece of the member being expanded, in order.
SFX_WEB_IMPORT("output") void sfx_output(const uint8_t* data, uint32_t count);
// Why the call cannot go on (UTF-8); the call traps right after.
SFX_WEB_IMPORT("failed") void sfx_failed(const char* message, uint32_t length);

// ---- offered to the worker -----------------------------------------------

// Finds the archive in a file of size bytes, read through the source, and
// walks its records. 0 when there is a listing; 1 when the file is 4 GiB or
// more (after sfx_failed). A file that is no archive traps after sfx_failed.
SFX_WEB_EXPORT("sfx_open") int sfx_open(double size);

// The listing of the open file as JSON (UTF-8, text shown by the terminal
// rule): where the archive is, every record in file order, the members with
// their fields, and what is wrong with the archive as a whole.
SFX_WEB_EXPORT("sfx_listing") const char* sfx_listing();
SFX_WEB_EXPORT("sfx_listing_size") uint32_t sfx_listing_size();

// What testing or expanding member number index (0 for the first member)
// found; sfx_expand hands the bytes to sfx_output as they come.
enum SfxMemberResult {
    SFX_SOUND = 0,        // every byte decoded and the CRC matches
    SFX_DAMAGED = 1,      // CRC mismatch, ceiling byte missing or above 13, or
                          // a length other than the header's
    SFX_UNSUPPORTED = 2,  // a method the stub cannot expand
    SFX_UNSAFE_NAME = 3,  // a name that is no plain file name: never expanded
    SFX_NO_MEMBER = 4,    // index beyond the last member
};
SFX_WEB_EXPORT("sfx_test") int sfx_test(uint32_t index);
SFX_WEB_EXPORT("sfx_expand") int sfx_expand(uint32_t index);

// Packs generated text by each method the stub expands (with the tool's own
// packers) and expands it again, so that the engine has compiled the
// decoders and the CRC, and optimised the busiest of them, before the first
// file: the worker calls it once, while the page waits for a file. 0 when
// every member came back as it went in.
SFX_WEB_EXPORT("sfx_warm_up") int sfx_warm_up();

// The stub's own line for the last result of sfx_test or sfx_expand
// ("CRC mismatch, file damaged.", ...); "" for a sound member.
SFX_WEB_EXPORT("sfx_message") const char* sfx_message();
SFX_WEB_EXPORT("sfx_message_size") uint32_t sfx_message_size();

}  // extern "C"
