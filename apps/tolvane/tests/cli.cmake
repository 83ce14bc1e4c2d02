# The program's command-line switches, run on the real executable.
add_test(NAME tolvane_cli COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/cli-test.sh $<TARGET_FILE:tolvane_exe>)
tv_gui_test_limits(tolvane_cli 900)
