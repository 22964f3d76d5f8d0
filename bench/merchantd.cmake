# Load run of pim-merchantd: merchantd_load.sh drives wrk against the feed of many sessions,
# which merchantd_sessions logs in first.
if(TARGET pim_merchantd_lib)
  if(NOT TARGET PkgConfig::HTTPLIB)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  endif()
  add_executable(merchantd_sessions ${CMAKE_CURRENT_LIST_DIR}/merchantd_sessions.cpp)
  target_link_libraries(merchantd_sessions PRIVATE pim_merchantd_lib PkgConfig::HTTPLIB)
endif()
