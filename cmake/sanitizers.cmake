# LIRRA_SANITIZE=address,undefined,float-cast-overflow (or thread) instruments everything built
# after this point.
if(LIRRA_SANITIZE)
  add_compile_options(-fsanitize=${LIRRA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${LIRRA_SANITIZE})
  # No vptr check: WebKit is built without RTTI, and its code calls libstdc++'s out-of-line
  # shared_ptr parts (_M_release_last_use_cold), which the dynamic linker binds to the program's
  # instrumented copies. Their check then finds no type behind WebKit's own control blocks (as
  # JSC::VM is destroyed on the main loop) and ends the program a few seconds after its start.
  # GCC's runtime does not match such a report against a suppressions file.
  if(LIRRA_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize=vptr)
  endif()
endif()
# The fuzz build gives every library libFuzzer's coverage counters (clang only).
if(LIRRA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
