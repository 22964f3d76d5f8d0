# Start-up and idle benchmark: pim-collect against a bare Qt Widgets dialog (the floor).
# Run with bench/startup/run.sh (or the target bench-startup); it prints figures, it is not a test.
add_executable(pim-bench-floor ${CMAKE_CURRENT_LIST_DIR}/startup/floor.cpp)
target_link_libraries(pim-bench-floor PRIVATE Qt5::Widgets)

if(TARGET pim-collect AND TARGET pim-merchantd AND TARGET pim_recording_tts)
  find_program(PIM_PYTHON3 python3 REQUIRED)
  add_custom_target(bench-startup
    COMMAND ${CMAKE_COMMAND} -E env
      "QT_PLUGIN_PATH=${PIM_PLUGIN_DIR}"
      "PIM_COLLECT=$<TARGET_FILE:pim-collect>"
      "PIM_MERCHANTD=$<TARGET_FILE:pim-merchantd>"
      "PIM_BENCH_FLOOR=$<TARGET_FILE:pim-bench-floor>"
      ${CMAKE_CURRENT_LIST_DIR}/../tests/support/with-xvfb.sh
      ${PIM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/startup/bench.py
    DEPENDS pim-collect pim-merchantd pim_recording_tts pim-bench-floor
    USES_TERMINAL)
endif()
