# Prints the size of SFXSTUB.EXE and the stack left below its 16,128 bytes,
# so that whoever grows the stub's code sees how close the limit is (the
# linker script fails the link past it). Run with -DEXE= -DELF= -DNM=.
file(SIZE ${EXE} exe_size)
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read the symbols of ${ELF}")
endif()
string(REGEX MATCH "([0-9a-f]+) [A-Za-z] __bss_end" found "${symbols}")
math(EXPR bss_end "0x${CMAKE_MATCH_1}")
string(REGEX MATCH "([0-9a-f]+) [A-Za-z] STACK_RESERVE" found "${symbols}")
math(EXPR reserve "0x${CMAKE_MATCH_1}")
math(EXPR stack "16128 - ${bss_end}")
math(EXPR spare "${stack} - ${reserve}")
message("SFXSTUB.EXE: ${exe_size} bytes; ${stack} bytes of stack (${reserve} needed, ${spare} to spare for growth)")
