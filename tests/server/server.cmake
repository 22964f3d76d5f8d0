# Tests of the reference merchant service pim-merchantd.
if(TARGET pim_merchantd_lib)
  pim_add_test(NAME test_merchantd_http
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_merchantd_http.cpp ${CMAKE_CURRENT_LIST_DIR}/merchantdfixture.h
      LIBS pim_merchantd_lib)
endif()
