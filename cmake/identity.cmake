# The product's identity, read from the application configuration so that it is written once:
# LIRRA_PRODUCT_NAME, LIRRA_VERSION, LIRRA_IDENTIFIER, LIRRA_DESCRIPTION. Included before project(),
# which takes its version from here (included from the top-level list).
set(lirra_identity_source ${CMAKE_CURRENT_SOURCE_DIR}/config/app.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lirra_identity_source})
file(READ ${lirra_identity_source} lirra_identity_text)
foreach(pair product_name:LIRRA_PRODUCT_NAME version:LIRRA_VERSION identifier:LIRRA_IDENTIFIER
             description:LIRRA_DESCRIPTION)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 key)
  list(GET pair 1 var)
  string(JSON ${var} GET ${lirra_identity_text} ${key})
endforeach()
