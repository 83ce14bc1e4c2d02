# Fresh-process cases of opening parts: the main window exists in these.
tv_add_gui_test(NAME open_recent CASES "Fresh main window: a job opened twice*")
# A second picture opened over a relief, its reading window as a window
# manager maps it, in a process of its own with a real window manager where
# one is installed.
tv_add_gui_test(NAME image_over_relief CASES "Image open over a relief:*")
set_property(TEST tolvane_app_image_over_relief APPEND PROPERTY ENVIRONMENT "TV_GUI_TEST_WM=openbox")
