# Firmware packages: the cabinet, the manifest and the catalog.
if(TARGET camflash_package)
  camflash_fuzz_target(fuzz_package ${CMAKE_CURRENT_SOURCE_DIR}/package.cpp)
  target_link_libraries(fuzz_package PRIVATE camflash_package)
endif()
