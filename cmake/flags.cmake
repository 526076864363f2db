# Compiler flags shared by every target of the project.
add_library(tachyra_flags INTERFACE)

# Reals must behave exactly as IEEE single/double: no contraction into FMA, no fast-math.
target_compile_options(tachyra_flags INTERFACE -Wall -Wextra -ffp-contract=off -fno-fast-math)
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
