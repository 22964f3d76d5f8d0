# Tests of the reference merchant service pim-merchantd.
if(TARGET pim_merchantd_lib)
  pim_add_test(NAME test_merchantd_http
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_merchantd_http.cpp ${CMAKE_CURRENT_LIST_DIR}/merchantdfixture.h
      LIBS pim_merchantd_lib)
  pim_add_test(NAME test_merchantd_process
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_merchantd_process.cpp ${CMAKE_CURRENT_LIST_DIR}/merchantdfixture.h
      LIBS pim_merchantd_lib
      ENV "PIM_MERCHANTD=$<TARGET_FILE:pim-merchantd>")
  add_dependencies(test_merchantd_process pim-merchantd)
  if(TARGET pim_net)
    pim_add_test(NAME test_merchantd_protocol
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_merchantd_protocol.cpp ${CMAKE_CURRENT_LIST_DIR}/merchantdfixture.h
        LIBS pim_merchantd_lib pim_net)
  endif()
endif()
