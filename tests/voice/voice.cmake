# The speech object, the announcement texts and the announcement tick, on the recording engine.
pim_add_test(NAME tst_voice SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_voice.cpp
    LIBS pim_voice pim_recording_log)
pim_add_test(NAME tst_announce SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_announce.cpp
    LIBS pim_voice)
# The start-up check is built from its source alone, so it needs only the speech object and widgets.
pim_add_test(NAME tst_startup_noengine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup_noengine.cpp ${PROJECT_SOURCE_DIR}/src/app/startup.cpp
    LIBS pim_voice pim_recording_log Qt5::Widgets
    ENV "PIM_TTS_LOCALES=none")
pim_add_test(NAME tst_startup_engine
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_startup_engine.cpp ${PROJECT_SOURCE_DIR}/src/app/startup.cpp
    LIBS pim_voice pim_recording_log Qt5::Widgets)
pim_add_test(NAME tst_broad SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_broad.cpp
    LIBS pim_app pim_testhttp pim_recording_log)
