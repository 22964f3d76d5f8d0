# The credential cipher: known-answer vectors, padding and failure rules, a differential test
# against OpenSSL's libcrypto (test-only dependency) and the key built from the passphrase.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

pim_add_test(NAME crypto_aes
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qaesencryption.cpp
    LIBS pim_crypto)
pim_add_test(NAME crypto_aes_openssl
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_aesopenssl.cpp
    LIBS pim_crypto OpenSSL::Crypto)
pim_add_test(NAME crypto_credentialkey
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_credentialkey.cpp
    LIBS pim_crypto)
