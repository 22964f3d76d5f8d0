# The speech object, the announcement texts and the announcement tick, on the recording engine.
pim_add_test(NAME tst_voice SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_voice.cpp
    LIBS pim_voice pim_recording_log)
pim_add_test(NAME tst_announce SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_announce.cpp
    LIBS pim_voice)
