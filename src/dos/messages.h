#pragma once
// Every text the stub shows, each in one place.

constexpr char MSG_LINE_END[] = "\r\n";

// Console and DOS services
constexpr char MSG_INSUFFICIENT_MEMORY[] = "Insufficient Memory";
constexpr char MSG_COULD_NOT_OPEN[] = "Could not open ";

// The DOS error table (dos_error.cpp): the texts of codes 15, 100 and 101,
// and the one for every other code
constexpr char MSG_INVALID_DRIVE[] = "Invalid drive";
constexpr char MSG_DISK_READ_ERROR[] = "Disk read error";
constexpr char MSG_DISK_FULL[] = "Disk full or write error";
constexpr char MSG_DISK_ERROR[] = "Disk Error";

// Start-up
constexpr char MSG_PREFIX_TOO_LONG[] = "Destination path too long (at most 67 characters)";

// Member header reader
constexpr char MSG_BAD_HEADER[] = "Warning!  Encountered bad archive header!";
constexpr char MSG_SKIPPED[] = "Skipped ";
constexpr char MSG_SKIPPED_BYTES[] = " bytes.";

// Member output file
constexpr char MSG_COMPRESSION_TYPE[] = "compression type ";
constexpr char MSG_NOT_SUPPORTED[] = " not supported.";
constexpr char MSG_EXISTS_OVERWRITE[] = " exists.  Overwrite it?";
constexpr char MSG_YES_NO[] = " [Y/N]:";
constexpr char MSG_UNSAFE_NAME[] = "Unsafe member name skipped: ";
constexpr char MSG_NAMES_ARCHIVE[] = "Member would overwrite the archive, skipped: ";

// Member decode loop
constexpr char MSG_EXPANDING[] = "Expanding ";
constexpr char MSG_FINISHED[] = "Finished. ";
constexpr char MSG_CRC_MISMATCH[] = "CRC mismatch, file damaged.";
constexpr char MSG_TOO_MANY_BITS[] = "Packed with too many bits (";
