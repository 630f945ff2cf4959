// Start-up code of the DOS build (tiny model: code, data and stack in one
// segment). DOS enters here with DS = ES = the program segment prefix, CS the
// load segment and SS:SP as the MZ header gives them (SS = CS, SP at the top
// of the 1,024 paragraphs the program keeps).
//
// 1. The processor check, in 8086 instructions only (cpu_check.h): on an 8086
//    or a 286 the message is shown with function 02h and the program ends
//    through 4Ch with CPU_EXIT_NEEDS_386.
// 2. From here on the 386 may be used: SS = DS = ES = CS, ESP with its high
//    half zeroed, EBP zero; the PSP segment is kept for programSegmentPrefix().
// 3. BSS is cleared (DOS does not), the global constructors run, and
//    programEntry() takes over; it never returns.

#include "cpu_check.h"

    .code16
    .section .startup, "ax"
    .globl _start
_start:
    cld
    movw %ds, %bx                   // the PSP, kept in BX until it is stored
    movw %cs, %ax
    movw %ax, %ds

    // FLAGS with bits 12 to 15 cleared: an 8086 still shows them all set.
    pushf
    popw %cx                        // the original FLAGS, given back below
    movw %cx, %ax
    andw $~CPU_FLAGS_TOP_BITS, %ax
    pushw %ax
    popf
    pushf
    popw %ax
    andw $CPU_FLAGS_TOP_BITS, %ax
    cmpw $CPU_FLAGS_TOP_BITS, %ax
    je .Lneeds386

    // FLAGS with bits 12 to 14 set: a 286 in real mode keeps them clear.
    movw %cx, %ax
    orw $CPU_FLAGS_IOPL_NT, %ax
    pushw %ax
    popf
    pushf
    popw %ax
    pushw %cx
    popf
    testw $CPU_FLAGS_IOPL_NT, %ax
    jz .Lneeds386

    // A 386 or later.
    cli
    movw %cs, %ax
    movw %ax, %ss
    movl $__stack_top, %esp
    sti
    movw %ax, %es
    xorl %ebp, %ebp

    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    movw %bx, sfxPspSegment

    // The running program's path, which DOS 3 and later keep after the
    // environment strings (segment at PSP:2Ch, never 0 at start: DOS gives
    // every program a copy of its parent's; the strings, each ended by a
    // NUL, end with an empty one, so two NULs in a row; then a word 1 and
    // the path), as its canonical name (60h) into sfxOwnCanonicalName.
    // Without the word 1 (DOS 2) or when 60h fails, sfxOwnPathKnown stays 0.
    pushw %ds
    movw %bx, %ds
    movw 0x2C, %ds
    xorw %si, %si
.LtwoNuls:
    lodsb
    orb (%si), %al
    jnz .LtwoNuls
    incw %si
    lodsw
    decw %ax                        // the word 1
    jnz .LnoPath
    movw $sfxOwnCanonicalName, %di
    movb $0x60, %ah
    int $0x21
    jc .LnoPath
    incb %es:sfxOwnPathKnown
.LnoPath:
    popw %ds

    movl $__init_array_start, %esi
.Lconstructors:
    cmpl $__init_array_end, %esi
    jae .Lmain
    movl (%esi), %eax
    calll *%eax
    addl $4, %esi
    jmp .Lconstructors
.Lmain:
    calll _Z12programEntryv
.Lhang:                             // programEntry ends the process itself
    hlt
    jmp .Lhang

.Lneeds386:
    pushw %cx
    popf
    movw $.Lmessage, %si
.Lshow:
    lodsb
    orb %al, %al
    jz .Lend
    movb %al, %dl
    movb $0x02, %ah
    int $0x21
    jmp .Lshow
.Lend:
    movw $(0x4C00 + CPU_EXIT_NEEDS_386), %ax
    int $0x21

.Lmessage:
    .ascii CPU_CHECK_MESSAGE
    .byte 13, 10, 0

    .section .note.GNU-stack, "", @progbits
