# Fresh-process cases of opening parts: the main window exists in these.
tv_add_gui_test(NAME open_recent CASES "Fresh main window: a job opened twice*")
