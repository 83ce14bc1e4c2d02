# A first start of the program, in a process of its own.
tv_add_gui_test(NAME startup CASES "Start-up: a first start*")
