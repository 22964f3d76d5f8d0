# The per-user working folder and the autostart entry of an installed program.
pim_add_test(NAME tst_workfolder SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_workfolder.cpp LIBS pim_app)
pim_add_test(NAME tst_autostart SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_autostart.cpp LIBS pim_app)
