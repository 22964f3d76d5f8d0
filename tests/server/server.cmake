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
