# Parsers of outside input beyond the camera answers: boot images, USB descriptors,
# configure.ini and the command line.
if(TARGET camflash_upgrade AND TARGET camflash_fx3)
  camflash_fuzz_target(fuzz_boot_image ${CMAKE_CURRENT_SOURCE_DIR}/boot_image.cpp)
  target_link_libraries(fuzz_boot_image PRIVATE camflash_upgrade camflash_fx3)
endif()
if(TARGET camflash_linux)
  camflash_fuzz_target(fuzz_uvc_descriptors ${CMAKE_CURRENT_SOURCE_DIR}/uvc_descriptors.cpp)
  target_link_libraries(fuzz_uvc_descriptors PRIVATE camflash_linux)
endif()
if(TARGET camflash_res)
  camflash_fuzz_target(fuzz_configure_ini ${CMAKE_CURRENT_SOURCE_DIR}/configure_ini.cpp)
  target_link_libraries(fuzz_configure_ini PRIVATE camflash_res)
endif()
# The parser is made from the commands' declarations, which live with the commands.
if(TARGET camflash_cli)
  camflash_fuzz_target(fuzz_command_line ${CMAKE_CURRENT_SOURCE_DIR}/command_line.cpp)
  target_link_libraries(fuzz_command_line PRIVATE camflash_cli)
endif()
