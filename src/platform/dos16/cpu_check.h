#pragma once
// The processor check of the DOS build's start-up code. The compiler's 16-bit
// code uses 32-bit operand prefixes, so the program needs an 80386 or later;
// start-up (startup.S) finds out with 8086 instructions only, using these
// constants, and on an older processor prints CPU_CHECK_MESSAGE and ends with
// exit level EXIT_NEEDS_386. The decision is written out once more below in
// C++ so that a host test can run it on the flags values of each processor.
//
// How the processors differ, in FLAGS bits 12 to 15 (IOPL 12-13, NT 14, 15):
// - 8086, 8088, 80186: bits 12 to 15 always read back as 1, so clearing them
//   in FLAGS (POPF) and reading FLAGS again (PUSHF) still shows all four set;
// - 80286 in real mode: bits 12 to 15 always read back as 0, so setting bits
//   12 to 14 has no effect;
// - 80386 and later in real mode: IOPL and NT can be set and read back.

#define CPU_FLAGS_TOP_BITS 0xF000     // bits 12 to 15: all set only on an 8086-class processor
#define CPU_FLAGS_IOPL_NT 0x7000      // bits 12 to 14: settable in real mode only on a 386 or later
#define CPU_EXIT_NEEDS_386 4          // the exit level on an older processor
#define CPU_CHECK_MESSAGE "This program needs an 80386 or later processor."

#if !defined(__ASSEMBLER__)

#include <stdint.h>

namespace dos16 {

enum class ProcessorClass : uint8_t { I8086 = 0, I286 = 1, I386_OR_LATER = 2 };

constexpr uint16_t FLAGS_TOP_BITS = CPU_FLAGS_TOP_BITS;
constexpr uint16_t FLAGS_IOPL_NT = CPU_FLAGS_IOPL_NT;
constexpr uint8_t EXIT_NEEDS_386 = CPU_EXIT_NEEDS_386;

// afterClearing: FLAGS read back after loading it with bits 12 to 15 cleared;
// afterSetting: FLAGS read back after loading it with bits 12 to 14 set (only
// looked at when the first test has not found an 8086).
constexpr ProcessorClass classifyProcessor(uint16_t afterClearing, uint16_t afterSetting) {
    if ((afterClearing & FLAGS_TOP_BITS) == FLAGS_TOP_BITS) return ProcessorClass::I8086;
    if ((afterSetting & FLAGS_IOPL_NT) == 0) return ProcessorClass::I286;
    return ProcessorClass::I386_OR_LATER;
}

constexpr bool processorIsEnough(ProcessorClass processor) {
    return processor == ProcessorClass::I386_OR_LATER;
}

}  // namespace dos16

#endif
