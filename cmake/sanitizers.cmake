# LIRRA_SANITIZE=address,undefined,float-cast-overflow (or thread) instruments everything built
# after this point.
if(LIRRA_SANITIZE)
  add_compile_options(-fsanitize=${LIRRA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${LIRRA_SANITIZE})
endif()
# The fuzz build gives every library libFuzzer's coverage counters (clang only).
if(LIRRA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
