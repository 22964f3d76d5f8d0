# The request layer, the protocol's URLs and reply parsers, and the controller's conversations.
pim_add_test(NAME tst_protocol SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_protocol.cpp LIBS pim_net)
pim_add_test(NAME tst_network SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_network.cpp LIBS pim_net pim_testhttp)
pim_add_test(NAME tst_manager_net SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_manager_net.cpp
             LIBS pim_app pim_testhttp pim_recording_log)
pim_add_test(NAME tst_loginrequest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loginrequest.cpp LIBS pim_net pim_testhttp)
