# The settings dialog, the folder chooser and the About dialog with its relayout; window system only.
add_library(korvalo_dialogs STATIC settings_dialog.cpp folder_dialog.cpp about_dialog.cpp)
target_link_libraries(korvalo_dialogs PUBLIC korvalo_user korvalo_template korvalo_resource korvalo_config korvalo_kernel)
