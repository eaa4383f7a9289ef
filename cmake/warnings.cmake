# Every target of ours gets the same warning set through this interface library.
add_library(lirra_warnings INTERFACE)
target_compile_options(lirra_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(LIRRA_WERROR)
  target_compile_options(lirra_warnings INTERFACE -Werror)
endif()
