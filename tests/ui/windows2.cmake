# The payment popup, the settings dialog and the tray icon.
set(PIM_UI_DIR ${CMAKE_CURRENT_LIST_DIR})

# Xvfb: the popup's corner follows the available screen area, which X lets the test change.
pim_add_test(NAME test_message XVFB
    SOURCES ${PIM_UI_DIR}/test_message.cpp
    LIBS pim_ui pim_res)

pim_add_test(NAME test_setting
    SOURCES ${PIM_UI_DIR}/test_setting.cpp
    LIBS pim_ui pim_res pim_recording_log)

# With trayer as the tray host on Xvfb, and without any host (offscreen).
pim_add_test(NAME test_tray TRAY
    SOURCES ${PIM_UI_DIR}/test_tray.cpp ${PIM_UI_DIR}/trayfixture.h
    LIBS pim_ui pim_res pim_testhttp pim_recording_log)
pim_add_test(NAME test_tray_absent
    SOURCES ${PIM_UI_DIR}/test_tray_absent.cpp ${PIM_UI_DIR}/trayfixture.h
    LIBS pim_ui pim_res pim_testhttp pim_recording_log)
