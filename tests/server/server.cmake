# Tests of the reference merchant service pim-merchantd.
if(TARGET pim_merchantd_lib)
  # cpp-httplib plays the client side only: tests talk to the service as an independent client would.
  if(NOT TARGET PkgConfig::HTTPLIB)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  endif()
  pim_add_test(NAME test_merchantd_http
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_merchantd_http.cpp ${CMAKE_CURRENT_LIST_DIR}/merchantdfixture.h
      LIBS pim_merchantd_lib PkgConfig::HTTPLIB)
  pim_add_test(NAME test_merchantd_process
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_merchantd_process.cpp ${CMAKE_CURRENT_LIST_DIR}/merchantdfixture.h
      LIBS pim_merchantd_lib PkgConfig::HTTPLIB
      ENV "PIM_MERCHANTD=$<TARGET_FILE:pim-merchantd>")
  add_dependencies(test_merchantd_process pim-merchantd)
  pim_add_test(NAME test_merchantd_limits
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_merchantd_limits.cpp ${CMAKE_CURRENT_LIST_DIR}/merchantdfixture.h
      LIBS pim_merchantd_lib PkgConfig::HTTPLIB)
  add_executable(pim_login_target ${CMAKE_CURRENT_LIST_DIR}/login_target.cpp)
  target_link_libraries(pim_login_target PRIVATE pim_merchantd_lib)
  # Hostile clients (slow, huge bodies, endless headers, a login flood) against the real service
  # while a normal client polls: every poll answered and the resident memory bounded. The bound is
  # wider under the sanitizers, whose shadow memory counts as resident.
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    if(PIM_SANITIZE)
      set(rss_limit 600)
    else()
      set(rss_limit 150)
    endif()
    add_test(NAME test_merchantd_hostile
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/bench/merchantd_hostile.py --check
                --server $<TARGET_FILE:pim-merchantd> --target-tool $<TARGET_FILE:pim_login_target>
                --duration 8 --slow 300 --bodies 4 --body-mb 100 --headers 4 --header-mb 10 --logins 16
                --interval 0.05 --rss-limit ${rss_limit})
    set_tests_properties(test_merchantd_hostile PROPERTIES TIMEOUT 120
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp")
    add_dependencies(pim_login_target pim-merchantd)
  endif()
  if(TARGET pim_net)
    pim_add_test(NAME test_merchantd_protocol
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_merchantd_protocol.cpp ${CMAKE_CURRENT_LIST_DIR}/merchantdfixture.h
        LIBS pim_merchantd_lib PkgConfig::HTTPLIB pim_net)
    pim_add_test(NAME test_merchantd_tls
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_merchantd_tls.cpp ${CMAKE_CURRENT_LIST_DIR}/merchantdfixture.h
                ${CMAKE_CURRENT_LIST_DIR}/testcerts.h
        LIBS pim_merchantd_lib PkgConfig::HTTPLIB pim_net)
  endif()
endif()
