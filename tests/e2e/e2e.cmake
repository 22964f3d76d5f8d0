# End-to-end tests: the real pim-collect against the real pim-merchantd on a private Xvfb display,
# driven with xdotool (tests/e2e/pimdriver.py). Screenshots and logs land in
# ${CMAKE_BINARY_DIR}/e2e-artifacts. The long soak is a separate command: tests/e2e/soak.sh.
if(TARGET pim-collect AND TARGET pim-merchantd AND TARGET pim_recording_tts)
  find_program(PIM_PYTHON3 python3 REQUIRED)
  set(PIM_E2E_DIR ${CMAKE_CURRENT_LIST_DIR})
  set(PIM_E2E_ENV
    "QT_PLUGIN_PATH=${PIM_PLUGIN_DIR}"
    "PIM_COLLECT=$<TARGET_FILE:pim-collect>"
    "PIM_MERCHANTD=$<TARGET_FILE:pim-merchantd>"
    "PIM_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/e2e-artifacts"
    "PIM_TTS_SPEAK_MS=200"
    "LANG=C.UTF-8"
    "LSAN_OPTIONS=suppressions=${PIM_TEST_SUPPORT_DIR}/lsan.supp:print_suppressions=0"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

  # pim_e2e_test(<name> <timeout> <script> [args...])
  function(pim_e2e_test name timeout)
    add_test(NAME ${name} COMMAND ${PIM_TEST_SUPPORT_DIR}/with-xvfb.sh ${PIM_PYTHON3} ${ARGN})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${PIM_E2E_ENV}" TIMEOUT ${timeout} LABELS e2e)
  endfunction()

  pim_e2e_test(e2e_journey 240 ${PIM_E2E_DIR}/test_journey.py)
  pim_e2e_test(e2e_faults 180 ${PIM_E2E_DIR}/test_faults.py)
  pim_e2e_test(e2e_malformed 180 ${PIM_E2E_DIR}/test_malformed.py)
  # With a tray host: the tray's menu, icon and tool tip are part of what it checks.
  add_test(NAME e2e_trust COMMAND ${PIM_TEST_SUPPORT_DIR}/with-xvfb.sh --tray ${PIM_PYTHON3}
           ${PIM_E2E_DIR}/test_trust.py)
  set_tests_properties(e2e_trust PROPERTIES ENVIRONMENT "${PIM_E2E_ENV}" TIMEOUT 300 LABELS e2e)
  # The short soak runs in the normal build only: under the sanitizers the program is several
  # times slower and the other e2e tests already run its code paths there.
  if(NOT PIM_SANITIZE)
    pim_e2e_test(e2e_soak_short 240 ${PIM_E2E_DIR}/soak.py --seconds 75)
  endif()
endif()
