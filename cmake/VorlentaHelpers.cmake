# Shared CMake helpers.
#
# Each app area lives in its own folder under app/ with a CMakeLists.txt that calls
#   vorlenta_app_area(<lib> SOURCES ... [DEPS ...])
# The area becomes a static, position-independent library that is linked into
# data/libapp.so and that tests link directly. Folders are picked up automatically.
#
# Each test folder under tests/ calls
#   vorlenta_test(<exe> SOURCES ... [LIBS ...] [X11] [QT_MAIN] [ASAN] [LOCK name] [SERIAL] [TIMEOUT s])
# X11 tests run on the display that scripts/test.sh provides; all others run with
# the offscreen Qt platform. LOCK names what a test needs to itself, so that such
# tests wait for one another while every other test runs beside them:
#   display  the shared test display (focus, clipboard, key grabs, the tray) and the
#            real program's fixed single-instance port (every start of the program)
#   sound    the sound server of the tests
# SERIAL runs a test alone, for the few whose time limits do not hold beside a busy
# machine (the clipboard round trips of a paste). ASAN builds and links the test's own
# sources with AddressSanitizer and UndefinedBehaviorSanitizer. QT_MAIN gives the test a QApplication that lives for the
# whole run (tests/support/qt_test_main.cpp) instead of the plain gtest main.

function(vorlenta_app_area name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  vorlenta_use_pch(${name})
  vorlenta_unity(${name})
  set_property(GLOBAL APPEND PROPERTY VORLENTA_APP_AREAS ${name})
endfunction()

set(VORLENTA_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per compile unit (0: all of a test program in one)")
function(vorlenta_test name)
  cmake_parse_arguments(T "X11;QT_MAIN;SERIAL;ASAN" "TIMEOUT;LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # A test program's sources compile as a few larger units: each unit pays the shared
  # precompiled header's load once instead of once per file. Sources of the program
  # under test that a test compiles itself (under the sanitizers) share units with
  # one another, never with test files.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORLENTA_TEST_UNITY_BATCH})
  # Test files keep their fixtures in unnamed namespaces; included into one unit, GCC
  # would warn that one file's types use another "header's" unnamed namespace.
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  set(test_count 0)
  set(program_count 0)
  set(groups)
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    if(NOT abs MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    if(abs MATCHES "^${PROJECT_SOURCE_DIR}/tests/")
      math(EXPR batch "${test_count} / ${VORLENTA_TEST_UNITY_BATCH}")
      math(EXPR test_count "${test_count} + 1")
      list(APPEND groups "${abs}|${name}_tests_${batch}")
    else()
      math(EXPR batch "${program_count} / ${VORLENTA_TEST_UNITY_BATCH}")
      math(EXPR program_count "${program_count} + 1")
      list(APPEND groups "${abs}|${name}_program_${batch}")
    endif()
  endforeach()
  # UNITY_GROUP is a property of the source in its folder, shared by every target of the
  # folder that lists it (isolated_env.cpp is in several): only a group-mode target sets it.
  if(program_count GREATER 0)
    # The moc step's output joins the first unit of test files (vorlenta_unity_moc).
    set_target_properties(${name} PROPERTIES UNITY_BUILD_MODE GROUP VORLENTA_MOC_UNITY_GROUP ${name}_tests_0)
    foreach(entry IN LISTS groups)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 src)
      list(GET entry 1 group)
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${group})
    endforeach()
  endif()
  if(T_QT_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} vorlenta_test_qtmain GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} vorlenta_test_main GTest::gtest GTest::gmock)
  endif()
  if(T_ASAN)
    target_compile_options(${name} PRIVATE ${VORLENTA_SANITIZE_OPTIONS})
    target_link_options(${name} PRIVATE -fsanitize=address,undefined)
    vorlenta_use_pch(${name} TEST ASAN)
  else()
    vorlenta_use_pch(${name} TEST)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Paths for tests: testSourceDir() and testBinaryDir() (support/test_paths.h).
  target_link_libraries(${name} PRIVATE vorlenta_test_paths)
  set(props TIMEOUT ${T_TIMEOUT})
  if(NOT T_X11)
    list(APPEND props ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  if(T_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_LOCK})
  endif()
  # The display's tests run one after another, several minutes in all: they start
  # first, and the other tests fill the remaining cores around them.
  if(T_LOCK STREQUAL "display")
    list(APPEND props COST 1000)
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# libFuzzer targets are built with clang (the project itself builds with GCC), from
# sources that need no Qt. When clang++ is present, the fuzzer is built and run as a
# ctest for a bounded time; otherwise nothing is added.
#   vorlenta_fuzzer(<name> SOURCES <abs paths...> [INCLUDES dirs...] [SECONDS n] [ARGS ...])
find_program(VORLENTA_CLANGXX NAMES clang++ clang++-14)
function(vorlenta_fuzzer name)
  cmake_parse_arguments(F "" "SECONDS" "SOURCES;INCLUDES;ARGS" ${ARGN})
  if(NOT VORLENTA_CLANGXX)
    message(STATUS "clang++ not found: fuzzer ${name} not built")
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(incs)
  foreach(i ${F_INCLUDES})
    list(APPEND incs -I${i})
  endforeach()
  # The fuzzer is rebuilt when a header next to one of its sources, or below one of
  # its include folders (other than the repository root), changes.
  set(headers)
  foreach(src ${F_SOURCES})
    get_filename_component(d ${src} DIRECTORY)
    file(GLOB h CONFIGURE_DEPENDS ${d}/*.h)
    list(APPEND headers ${h})
  endforeach()
  foreach(d ${F_INCLUDES})
    if(NOT d STREQUAL PROJECT_SOURCE_DIR)
      file(GLOB_RECURSE h CONFIGURE_DEPENDS ${d}/*.h)
      list(APPEND headers ${h})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES headers)
  # One object per source, so that they compile side by side and the compiler cache
  # keeps each; -g1 as everywhere (crash reports still name file and line).
  set(flags -std=c++20 -g1 -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  set(objs)
  foreach(src ${F_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}_objs/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/${name}_objs
      COMMAND ${VORLENTA_COMPILER_LAUNCHER} ${VORLENTA_CLANGXX} ${flags} -fsanitize=fuzzer-no-link ${incs}
              -c ${src} -o ${obj}
      DEPENDS ${src} ${headers}
      COMMENT "Compiling ${base} for fuzzer ${name} with clang" VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(link_flags)
  if(VORLENTA_HAS_LLD)
    set(link_flags -fuse-ld=lld)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${VORLENTA_CLANGXX} ${flags} -fsanitize=fuzzer ${link_flags} ${objs} -o ${out}
    DEPENDS ${objs}
    COMMENT "Linking fuzzer ${name} with clang" VERBATIM)
  add_custom_target(${name}_build ALL DEPENDS ${out})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name} COMMAND ${out} -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -timeout=10 ${F_ARGS} ${corpus})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
