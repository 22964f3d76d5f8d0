# The main window's bill list under load: 100 pages of 10 bills fed through the controller's
# signals on the offscreen platform. Prints figures; it is not a timed test.
add_executable(billlist_bench ${CMAKE_CURRENT_LIST_DIR}/billlist_bench.cpp)
target_link_libraries(billlist_bench PRIVATE pim_ui pim_res)
