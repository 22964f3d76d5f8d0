// Boost.Asio (with its TLS part) and Boost.Beast compiled once for the whole service: with
// BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION the units that include them
// see declarations only, which halves the cost of the HTTP layer's unit in every build.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
