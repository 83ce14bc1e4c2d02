# The toolpath road again in a German locale, where the toolkit's locale gives
# a decimal comma: files and texts must still use points.
add_test(NAME tolvane_app_road_de_DE
         COMMAND ${TV_GUI_TEST_RUNNER} $<TARGET_FILE:tolvane_app_tests> --test-case=Road*)
set_tests_properties(tolvane_app_road_de_DE PROPERTIES ENVIRONMENT "LANG=de_DE.UTF-8;LC_ALL=de_DE.UTF-8")
tv_gui_test_limits(tolvane_app_road_de_DE 2400)
tv_add_gui_test(NAME road_window CASES "Road window*")
