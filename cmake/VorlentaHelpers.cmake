# Shared CMake helpers.
#
# Each app area lives in its own folder under app/ with a CMakeLists.txt that calls
#   vorlenta_app_area(<lib> SOURCES ... [DEPS ...])
# The area becomes a static, position-independent library that is linked into
# data/libapp.so and that tests link directly. Folders are picked up automatically.
#
# Each test folder under tests/ calls
#   vorlenta_test(<exe> SOURCES ... [LIBS ...] [X11] [QT_MAIN] [SERIAL] [TIMEOUT s])
# X11 tests run on the display that scripts/test.sh provides; all others run with
# the offscreen Qt platform. QT_MAIN gives the test a QApplication that lives for the
# whole run (tests/support/qt_test_main.cpp) instead of the plain gtest main.

function(vorlenta_app_area name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  set_property(GLOBAL APPEND PROPERTY VORLENTA_APP_AREAS ${name})
endfunction()

function(vorlenta_test name)
  cmake_parse_arguments(T "X11;SERIAL;QT_MAIN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(T_QT_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} vorlenta_test_qtmain GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "VORLENTA_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "VORLENTA_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(NOT T_X11)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set(props ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
