# Dialogs as a window manager frames them, title bars and all, in a process of
# its own with a real window manager where one is installed.
tv_add_gui_test(NAME titled_dialogs CASES "Title bars:*")
set_property(TEST tolvane_app_titled_dialogs APPEND PROPERTY ENVIRONMENT "TV_GUI_TEST_WM=openbox")
