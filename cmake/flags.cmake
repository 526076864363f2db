# Compiler flags shared by every target of the project.
add_library(tachyra_flags INTERFACE)

# Reals must behave exactly as IEEE single/double: no contraction into FMA, no fast-math.
target_compile_options(tachyra_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual
  -ffp-contract=off -fno-fast-math)
if(TACHYRA_WERROR)
  target_compile_options(tachyra_flags INTERFACE -Werror)
endif()

if(TACHYRA_SANITIZE)
  # float-cast-overflow is not part of -fsanitize=undefined in g++; the number rules rely on
  # never casting an out-of-range real, so it is checked too.
  set(tachyra_sanitizers -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
  # -O1 keeps the sanitized runs of the large random tests short.
  target_compile_options(tachyra_flags INTERFACE ${tachyra_sanitizers} -fno-omit-frame-pointer -O1)
  target_link_options(tachyra_flags INTERFACE ${tachyra_sanitizers})
endif()

if(TACHYRA_TSAN)
  target_compile_options(tachyra_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer -O1)
  target_link_options(tachyra_flags INTERFACE -fsanitize=thread)
endif()

# A target that forgets to link tachyra_flags would build without the warnings and, worse,
# without the floating-point flags or the sanitizer it is tested under. So once every folder is
# read, each target built from the project's own sources gets them; the GoogleTest sources the
# cross build compiles lie outside the project and keep their own flags.
function(tachyra_flag_targets_in directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES tachyra_flags)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE inside)
    if(inside)
      tachyra_flag_targets_in(${subdirectory})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tachyra_flag_targets_in ${PROJECT_SOURCE_DIR})
