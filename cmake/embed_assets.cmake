# lirra_embed_assets(<target> CONFIG <app.json> ASSETS <folder> [DEPENDS <files>...])
# Generates the target's app_context() from the configuration and a folder of built web assets.
# DEPENDS names what produces the folder (the web build's stamp), so the table follows it.
function(lirra_embed_assets target)
  cmake_parse_arguments(E "" "CONFIG;ASSETS" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${E_ASSETS}/*)
  get_filename_component(config_dir ${E_CONFIG} DIRECTORY)
  file(GLOB icons CONFIGURE_DEPENDS ${config_dir}/icons/*)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_app_context.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND lirra_embed_assets ${E_CONFIG} ${E_ASSETS} ${out}
    DEPENDS lirra_embed_assets ${E_CONFIG} ${icons} ${files} ${E_DEPENDS}
    COMMENT "Embedding ${E_ASSETS} into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
