# Prints the flash and RAM an image takes on the ATmega328P and fails when either reaches half.
# cmake -DSIZE=avr-size -DELF=image.elf -P report_size.cmake
execute_process(COMMAND ${SIZE} -B ${ELF} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "avr-size failed on ${ELF}")
endif()
# Berkeley format: a header line, then text data bss dec hex filename.
string(REGEX MATCH "\n[ \t]*([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)" row "${table}")
set(flash_used 0)
math(EXPR flash_used "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")  # code and the RAM's initial values
math(EXPR ram_used "${CMAKE_MATCH_2} + ${CMAKE_MATCH_3}")    # initialised and zeroed variables
set(flash_size 32768)
set(ram_size 2048)
math(EXPR flash_percent "100 * ${flash_used} / ${flash_size}")
math(EXPR ram_percent "100 * ${ram_used} / ${ram_size}")
get_filename_component(name ${ELF} NAME)
message("${name}: flash ${flash_used} of ${flash_size} bytes (${flash_percent} %), "
        "RAM ${ram_used} of ${ram_size} bytes (${ram_percent} %)")
if(flash_used GREATER_EQUAL 16384 OR ram_used GREATER_EQUAL 1024)
  message(FATAL_ERROR "${name} takes half or more of the ATmega328P's flash or RAM")
endif()
