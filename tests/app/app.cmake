# Tests of the application core (store, log, records), the resource bundle and the drag behaviour.
pim_add_test(NAME tst_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_config.cpp LIBS pim_core)
pim_add_test(NAME tst_messagehandler SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_messagehandler.cpp LIBS pim_core)
pim_add_test(NAME tst_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_records.cpp LIBS pim_core)
pim_add_test(NAME tst_resources SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_resources.cpp LIBS pim_core pim_res Qt5::Widgets)
pim_add_test(NAME tst_draggable SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_draggable.cpp LIBS pim_core Qt5::Widgets XVFB)
pim_add_test(NAME tst_feedwatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_feedwatch.cpp LIBS pim_app)
pim_add_test(NAME tst_chrome SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chrome.cpp LIBS pim_ui pim_res)
pim_add_test(NAME tst_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_program.cpp
             LIBS pim_ui pim_res pim_recording_log)
pim_add_test(NAME tst_program_noengine SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_program_noengine.cpp
             LIBS pim_ui pim_res pim_recording_log ENV "PIM_TTS_LOCALES=none")
