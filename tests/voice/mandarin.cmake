# Mandarin: the voice chosen from a recorded speech-dispatcher list, and the announcement text
# read by the real espeak-ng synthesiser (phonemes only, no audio device needed).
pim_add_test(NAME tst_voicechoice SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_voicechoice.cpp
    LIBS pim_voice)
pim_add_test(NAME tst_mandarin_phonemes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mandarin_phonemes.cpp
    LIBS pim_voice pim_recording_log)
