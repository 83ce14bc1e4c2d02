# The arrange and supports commands in a shown main window, each in a process
# of its own.
tv_add_gui_test(NAME arrange_window CASES "Arrange window*")
tv_add_gui_test(NAME supports_window CASES "Supports window*")
