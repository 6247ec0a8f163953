# Test programs share precompiled headers: a test batch otherwise spends more
# than half its time parsing gtest, Qt and the standard headers. Each family of
# programs compiled with the same flags reuses one header built once by a small
# object library of its own, which waits for nothing else in the build.
#
# Only system headers go in: a header of this tree would tie the precompiled
# header to the clone's path and rebuild every test program when it changes.
# A precompiled header's bytes differ from one compile to the next, so the
# compiler cache serves the second clone the first clone's header, and the
# batches that use it hash the same (sloppiness pch_defines,time_macros, set
# with the launcher).
#
# ondrel_test_pch_donors(<options>) makes the families' headers with the test
# programs' compile options; ondrel_test_pch(<target>) gives a test program its
# family's header once its directory has linked it: `widgets` where it uses Qt
# Widgets, `plain` where it uses no Qt. A program whose flags match neither (Qt
# without Widgets, a library bringing definitions of its own) parses its
# headers as before.

set(ONDREL_TEST_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <complex> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <iterator> <map> <memory> <mutex> <numbers> <optional> <random> <set>
  <span> <sstream> <string> <thread> <utility> <vector>
  <gtest/gtest.h>)
set(ONDREL_TEST_PCH_QT
  <QApplication> <QColor> <QElapsedTimer> <QFile> <QFont> <QFontMetricsF> <QImage> <QKeyEvent> <QMenu>
  <QMouseEvent> <QPainter> <QPixmap> <QPointer> <QString> <QTemporaryDir> <QTimer> <QVariant> <QWheelEvent>
  <QWidget>)

# Every target <target> links, directly or through its dependencies' interfaces,
# that this directory can see. An imported target of another directory (a
# pkg-config import) is not seen; should its flags ever disagree with the
# header's, the compiler says so (-Winvalid-pch) and parses the header's text.
function(_ondrel_linked_targets target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo current)
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current ${aliased})
    endif()
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    set(links "")
    if(current STREQUAL target OR (NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY"))
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET "${link}")
        list(APPEND todo ${link})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The family whose flags <target> compiles with, or "" for none.
function(_ondrel_test_pch_family target out)
  set(${out} "" PARENT_SCOPE)
  get_target_property(ownDefinitions ${target} COMPILE_DEFINITIONS)
  if(ownDefinitions)
    return()
  endif()
  _ondrel_linked_targets(${target} linked)
  set(qt "")
  foreach(link IN LISTS linked)
    if(link MATCHES "^Qt6::")
      list(APPEND qt ${link})
      continue()
    endif()
    if(link MATCHES "^(GTest::|Threads::)")
      continue()
    endif()
    get_target_property(definitions ${link} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(options ${link} INTERFACE_COMPILE_OPTIONS)
    if(definitions OR options)
      return()
    endif()
  endforeach()
  if("Qt6::Widgets" IN_LIST qt)
    set(${out} widgets PARENT_SCOPE)
  elseif(NOT qt)
    set(${out} plain PARENT_SCOPE)
  endif()
endfunction()

# The object library that builds <family>'s header with the test programs' flags.
function(_ondrel_test_pch_donor family options)
  set(donor ondrel_test_pch_${family})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${donor}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the test programs' shared precompiled header.\n")
  add_library(${donor} OBJECT ${source})
  set_target_properties(${donor} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
  target_compile_options(${donor} PRIVATE ${options})
  target_link_libraries(${donor} PRIVATE GTest::gtest)
  if(family STREQUAL "widgets")
    # Qt asks for position-independent code, as the programs using it get.
    target_link_libraries(${donor} PRIVATE Qt6::Widgets)
    target_precompile_headers(${donor} PRIVATE ${ONDREL_TEST_PCH_STD} ${ONDREL_TEST_PCH_QT})
  else()
    # Like the programs: position-independent executable code, not a library's.
    set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${donor} PRIVATE -fPIE)
    target_precompile_headers(${donor} PRIVATE ${ONDREL_TEST_PCH_STD})
  endif()
endfunction()

function(ondrel_test_pch_donors options)
  _ondrel_test_pch_donor(widgets "${options}")
  _ondrel_test_pch_donor(plain "${options}")
endfunction()

function(_ondrel_test_pch_choose target)
  _ondrel_test_pch_family(${target} family)
  if(family)
    target_precompile_headers(${target} REUSE_FROM ondrel_test_pch_${family})
  else()
    message(VERBOSE "${target}: no shared precompiled header matches its flags")
  endif()
endfunction()

function(ondrel_test_pch target)
  # A deferred call reads its arguments when it runs: the name goes in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _ondrel_test_pch_choose [[${target}]])")
endfunction()
