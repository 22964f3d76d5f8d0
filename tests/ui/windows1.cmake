# The login dialog, main window, bill item and quit confirmation. Offscreen by default; window
# masks and drags with real mouse events need an X server and run on Xvfb.
set(PIM_WINDOWS1_LIBS pim_ui pim_res pim_testhttp pim_recording_log)
foreach(name login tool bill confirm)
  pim_add_test(NAME ui_${name}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/windows1_fixture.h
      LIBS ${PIM_WINDOWS1_LIBS})
endforeach()
pim_add_test(NAME ui_chrome1 XVFB
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chrome1.cpp ${CMAKE_CURRENT_LIST_DIR}/windows1_fixture.h
    LIBS ${PIM_WINDOWS1_LIBS})
