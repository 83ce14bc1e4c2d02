# A first start of the program, in a process of its own, also under a locale
# that writes numbers with a decimal comma.
tv_add_gui_test(NAME startup CASES "Start-up: a first start*")
tv_add_gui_test(NAME startup_de CASES "Start-up: a first start*")
set_property(TEST tolvane_app_startup_de APPEND PROPERTY ENVIRONMENT "LANG=de_DE.UTF-8;LC_ALL=de_DE.UTF-8")
# A later start, in a process of its own: the toolkit waits for the window
# manager before it first shows the main window. A real window manager frames
# the windows where one is installed (the case says when it ran without).
tv_add_gui_test(NAME startup_later CASES "Start-up: a later start*")
set_property(TEST tolvane_app_startup_later APPEND PROPERTY ENVIRONMENT "TV_GUI_TEST_WM=openbox")
