# The login dialog, main window, bill item and quit confirmation. Offscreen by default; window
# masks and drags with real mouse events need an X server and run on Xvfb.
set(PIM_WINDOWS1_LIBS pim_ui pim_res pim_testhttp pim_recording_log)
foreach(name login bill confirm)
  pim_add_test(NAME ui_${name}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/windows1_fixture.h
      LIBS ${PIM_WINDOWS1_LIBS})
endforeach()
pim_add_test(NAME ui_chrome1 XVFB
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chrome1.cpp ${CMAKE_CURRENT_LIST_DIR}/windows1_fixture.h
    LIBS ${PIM_WINDOWS1_LIBS})
# The main window fits itself to the screen: it needs a screen of a real size (Xvfb's 1280x1024),
# where the offscreen platform's 800x600 would shrink it.
pim_add_test(NAME ui_tool XVFB
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tool.cpp ${CMAKE_CURRENT_LIST_DIR}/windows1_fixture.h
    LIBS ${PIM_WINDOWS1_LIBS})
