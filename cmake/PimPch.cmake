# Precompiled headers for the tests: every test includes QtTest, and most of a test's compile time
# went into parsing it and QtCore (or QtWidgets) again. One header per kind of test is made (for
# the first test of that kind) and reused by all the others.
#
# pim_precompile(<test> test|test_widgets): a reused header is valid only under the same flags and
# the same Qt macros that it looks at (QT_WIDGETS_LIB, QT_GUI_LIB and QT_NETWORK_LIB change what
# QtTest declares; every test links Qt Network for that reason), hence one kind with widgets and
# one without. A header that does not fit raises -Winvalid-pch, an error in a -Werror build.
#
# The libraries get none: their units include a few Qt headers each, and loading a whole Qt module
# from a precompiled header cost them about as much as it saved.
#
# GCC only: the fuzz build uses clang, which refuses a header made under other macro definitions.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(PIM_PCH_DEFAULT ON)
else()
  set(PIM_PCH_DEFAULT OFF)
endif()
option(PIM_PCH "Precompile QtTest and Qt's module headers for the tests (GCC)" ${PIM_PCH_DEFAULT})

# ccache caches units built with a precompiled header only when told that the header's macros and
# time stamps are taken care of (the header's own hash is part of the key).
if(PIM_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  find_program(PIM_ENV env REQUIRED)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${PIM_ENV} CCACHE_SLOPPINESS=pch_defines,time_macros
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

function(pim_precompile target kind)
  if(NOT PIM_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY PIM_PCH_OWNER_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
    return()
  endif()
  if(kind STREQUAL "test")
    set(headers <QtCore> <QtTest>)
  elseif(kind STREQUAL "test_widgets")
    set(headers <QtWidgets> <QtTest>)
  else()
    message(FATAL_ERROR "pim_precompile(${target}): unknown kind ${kind}")
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  set_property(GLOBAL PROPERTY PIM_PCH_OWNER_${kind} ${target})
endfunction()
