/* The DOS build's image: a tiny-model MZ program (code, data and stack in one
   segment, linked at offset 0 of the load segment), its 32-byte MZ header
   written here. objcopy -O binary turns the result into SFXSTUB.EXE.

   The program keeps 1,024 paragraphs (16,384 bytes) once it has shrunk its
   block; the PSP takes 256 of them, so image, BSS and stack must fit in
   16,128 bytes: the stack pointer starts there, and the link fails when the
   image and BSS leave less than STACK_RESERVE bytes of stack. The deepest
   call chain (programEntry, walkArchive, extractMember, decodeMember and
   adaptiveStep) takes under 700 bytes by clang's -fstack-usage, so 1,024
   bytes leave room for interrupt handlers that run on the program's stack. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

RESIDENT_BYTES = 16128;
STACK_RESERVE = 1024;
HEADER_BYTES = 32;

SECTIONS
{
  /* The header's own addresses do not matter: it is not loaded. */
  .mzheader 0x10000 : AT(0)
  {
    SHORT(0x5A4D)                                          /* "MZ" */
    SHORT((HEADER_BYTES + __image_end) % 512)              /* bytes in the last page */
    SHORT((HEADER_BYTES + __image_end + 511) / 512)        /* pages: the stub alone */
    SHORT(0)                                               /* relocations */
    SHORT(HEADER_BYTES / 16)                               /* header paragraphs */
    SHORT((RESIDENT_BYTES - __image_end + 15) / 16)        /* minimum extra paragraphs: BSS and stack */
    SHORT(0xFFFF)                                          /* maximum extra paragraphs */
    SHORT(0)                                               /* SS, relative to the load segment */
    SHORT(RESIDENT_BYTES)                                  /* SP */
    SHORT(0)                                               /* checksum */
    SHORT(_start)                                          /* IP */
    SHORT(0)                                               /* CS, relative to the load segment */
    SHORT(28)                                              /* relocation table offset */
    SHORT(0)                                               /* overlay */
    LONG(0)                                                /* up to 32 bytes */
  }

  .text 0 : AT(HEADER_BYTES)
  {
    *(.startup)
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data :
  {
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  __image_end = .;

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  __stack_top = RESIDENT_BYTES;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) }
}

ASSERT(__bss_end + STACK_RESERVE <= RESIDENT_BYTES,
       "SFXSTUB.EXE: image, BSS and stack do not fit in the 16,128 bytes the program keeps")
