# The main window and the capture watcher, and the korvalo program built on them.
add_library(korvalo_app STATIC main_window.cpp capture_watcher.cpp)
target_link_libraries(korvalo_app PUBLIC korvalo_dialogs korvalo_user korvalo_geotag korvalo_gps korvalo_runtime
                      korvalo_config korvalo_resource korvalo_resources korvalo_template korvalo_kernel)

add_executable(korvalo main.cpp)
target_link_libraries(korvalo PRIVATE korvalo_app)
if(KORVALO_LOG)
  target_compile_definitions(korvalo PRIVATE KORVALO_LOG_ENABLED=1)
endif()
