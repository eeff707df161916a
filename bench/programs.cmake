# Whole-program figures taken by scripts/bench.sh: a timing wrapper, the ioctl floor of an
# EEPROM write, and the desktop program's start-up.
add_executable(timeit TimeIt.cpp)
target_link_libraries(timeit PRIVATE camflash_warnings)

add_executable(flash_floor FlashFloor.cpp)
target_link_libraries(flash_floor PRIVATE camflash_warnings)

if(TARGET camflash_gui)
  # Qt's imported targets are seen only in the folders that found Qt; camflash_gui's link
  # interface names them, so this folder has to find Qt as well.
  find_package(Qt6 REQUIRED COMPONENTS Widgets Network)
  add_executable(gui_startup GuiStartup.cpp)
  target_link_libraries(gui_startup PRIVATE camflash_gui camflash_sim camflash_warnings)
endif()
