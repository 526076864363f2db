# Fails when a bootloader's code does not fit below its version bytes in the boot section.
#   cmake -DSIZE=avr-size -DELF=boot.elf -DMOST=510 -P check_boot_size.cmake
execute_process(COMMAND ${SIZE} -A ${ELF} OUTPUT_VARIABLE sections RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read the sections of ${ELF}")
endif()
string(REGEX MATCH "\\.text +([0-9]+)" found "${sections}")
if(NOT found OR CMAKE_MATCH_1 GREATER MOST)
  message(FATAL_ERROR "${ELF}: ${CMAKE_MATCH_1} bytes of code, more than the ${MOST} the boot section holds")
endif()
