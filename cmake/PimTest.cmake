# pim_add_test(NAME tst_<what> SOURCES <files...> LIBS <targets...> [LABEL unit|gui|server] [XVFB] [TRAY]
#              [ENV <VAR=value...>] [TIMEOUT <s>])
#
# One executable per test, named tst_ after what it covers. Tests run headless on the offscreen
# platform by default; XVFB runs the test on a private Xvfb display (window masks, real mouse
# paths), TRAY also starts a system-tray host there; both carry the label xvfb. Every other test
# names its label: unit (no widgets), gui (widgets, offscreen) or server (pim-merchantd), so that
# `ctest -L unit` runs the fast ones. Every test gets the project's plugin folder (the recording
# speech engine) and the leak suppressions for Qt's own platform allocations.
set(PIM_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/support)
function(pim_add_test)
  cmake_parse_arguments(T "XVFB;TRAY" "NAME;TIMEOUT;LABEL" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_NAME MATCHES "^tst_")
    message(FATAL_ERROR "test ${T_NAME}: test names begin with tst_")
  endif()
  if(T_XVFB OR T_TRAY)
    set(T_LABEL xvfb)
  elseif(NOT T_LABEL MATCHES "^(unit|gui|server)$")
    message(FATAL_ERROR "test ${T_NAME}: LABEL unit, gui or server (or XVFB/TRAY) is required")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # Qt Network in every test: QtTest declares more where QT_NETWORK_LIB is defined, and one set of
  # Qt macros lets the tests share a precompiled QtTest (cmake/PimPch.cmake).
  target_link_libraries(${T_NAME} PRIVATE Qt5::Test Qt5::Network ${T_LIBS})
  # gui and xvfb tests link the widgets, the others do not (cmake/PimPch.cmake).
  if(T_LABEL MATCHES "^(gui|xvfb)$")
    pim_precompile(${T_NAME} test_widgets)
  else()
    pim_precompile(${T_NAME} test)
  endif()
  # A test includes its own .moc, which leaves AUTOMOC's unit empty: loading the precompiled
  # header there would cost more than the unit itself.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  set(cmd $<TARGET_FILE:${T_NAME}>)
  if(T_TRAY)
    add_test(NAME ${T_NAME} COMMAND ${PIM_TEST_SUPPORT_DIR}/with-xvfb.sh --tray ${cmd})
  elseif(T_XVFB)
    add_test(NAME ${T_NAME} COMMAND ${PIM_TEST_SUPPORT_DIR}/with-xvfb.sh ${cmd})
  else()
    add_test(NAME ${T_NAME} COMMAND ${cmd})
  endif()
  set(env
    "QT_PLUGIN_PATH=${PIM_PLUGIN_DIR}"
    "LSAN_OPTIONS=suppressions=${PIM_TEST_SUPPORT_DIR}/lsan.supp:print_suppressions=0"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "PIM_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "PIM_BINARY_DIR=${PROJECT_BINARY_DIR}"
    ${T_ENV})
  if(NOT T_XVFB AND NOT T_TRAY)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  else()
    # Widgets only, as the program: without the GL integration that xcb loads by default, whose
    # driver leaves an unnamed leak behind under the sanitizers.
    list(APPEND env "QT_XCB_GL_INTEGRATION=none")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT} LABELS ${T_LABEL})
endfunction()
