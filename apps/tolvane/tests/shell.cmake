# Fresh-process cases of the application shell: each starts the platform
# object from a user data folder it prepares itself.
tv_add_gui_test(NAME platform_material CASES "Fresh platform: a stored material*")
tv_add_gui_test(NAME platform_material_case CASES "Fresh platform: a material name*")
tv_add_gui_test(NAME platform_bad_config CASES "Fresh platform: an unreadable config*")
