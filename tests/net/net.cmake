# The request layer, the protocol's URLs and reply parsers, and the controller's conversations.
pim_add_test(NAME tst_protocol SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protocol.cpp LIBS pim_net)
pim_add_test(NAME tst_network SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_network.cpp LIBS pim_net pim_testhttp)
