# Build speed: a compiler cache shared by every clone of the tree, debug info that
# still gives file and line in stack traces, and a fast linker.
#
# The cache (ccache) rewrites the clone's own paths to relative ones, so a fresh clone
# in another folder reuses what an earlier build compiled. Its folder lies outside the
# tree: VORLENTA_CCACHE_DIR (the CMake variable, else the environment variable of that
# name), by default ~/.cache/vorlenta-ccache.
option(VORLENTA_CCACHE "Compile through ccache when it is installed" ON)
if(DEFINED ENV{VORLENTA_CCACHE_DIR})
  set(vorlenta_default_ccache_dir "$ENV{VORLENTA_CCACHE_DIR}")
else()
  set(vorlenta_default_ccache_dir "$ENV{HOME}/.cache/vorlenta-ccache")
endif()
set(VORLENTA_CCACHE_DIR "${vorlenta_default_ccache_dir}" CACHE PATH "Folder of the compiler cache")
set(VORLENTA_COMPILER_LAUNCHER "")
find_program(VORLENTA_CCACHE_PROGRAM ccache)
if(VORLENTA_CCACHE AND VORLENTA_CCACHE_PROGRAM)
  # pch_defines and time_macros let precompiled headers be cached; the folder of the
  # compile is left out of the hash since debug info paths are relative to it anyway.
  # The inode cache keeps each file's hash between compiles: without it every compile
  # hashed the whole precompiled header (150 MB and more) again, 3-4 s of CPU even
  # for a cache hit.
  # A precompiled header's bytes differ from one compile of it to the next; the cache
  # hashes the checksum of its inputs that ccache_launch.sh leaves beside it instead
  # (pch_external_checksum), so that units do not depend on which compile made it.
  set(VORLENTA_COMPILER_LAUNCHER
    env CCACHE_DIR=${VORLENTA_CCACHE_DIR} CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
        CCACHE_INODECACHE=1 CCACHE_PCH_EXTSUM=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_MAXSIZE=20G CCACHE_COMPRESS=1
        sh ${PROJECT_SOURCE_DIR}/cmake/ccache_launch.sh ${VORLENTA_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${VORLENTA_COMPILER_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VORLENTA_COMPILER_LAUNCHER})
  message(STATUS "Compiler cache: ${VORLENTA_CCACHE_DIR}")
endif()

# -g1: functions and line tables, no variable or type info; a quarter of the compile
# time and a fifth of the object size of -g, and backtraces still name file and line.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")

# lld links the hundred test and benchmark programs several times faster than ld.bfd.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" VORLENTA_HAS_LLD)
if(VORLENTA_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Precompiled headers: the heavy includes nearly every file shares, compiled once per
# target family and reused by every target of the family (vorlenta_use_pch). A target
# whose macros differ from the donor's only by extra ones reuses it as it is; any other
# mismatch makes the compiler include the headers as text (-Winvalid-pch says so).
option(VORLENTA_PCH "Use precompiled headers" ON)
set(VORLENTA_PCH_HEADERS
  <algorithm> <cmath> <cstdint> <functional> <memory> <optional> <string> <vector>
  <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo>
  <QtCore/QFuture> <QtCore/QHash> <QtCore/QObject> <QtCore/QPointer> <QtCore/QSet>
  <QtCore/QString> <QtCore/QStringList> <QtCore/QTimer>
  <QtGui/QImage> <QtGui/QPainter> <QtWidgets/QWidget>
  # nlohmann/json.hpp without the literals that drag its unused parser into every unit;
  # found through the donors' include path, so that no folder of the clone is written
  # into the precompiled header (the cache shares it between clones)
  <common/nlohmann_json.h>)
if(VORLENTA_PCH)
  add_library(vorlenta_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_donor.cpp)
  target_link_libraries(vorlenta_pch PRIVATE Qt6::Core nlohmann_json::nlohmann_json)
  target_include_directories(vorlenta_pch PRIVATE ${PROJECT_SOURCE_DIR}/common/include)
  target_precompile_headers(vorlenta_pch PRIVATE ${VORLENTA_PCH_HEADERS})
endif()

# vorlenta_use_pch(<target> [TEST] [ASAN]): TEST reuses the family that also holds
# GoogleTest; ASAN (with TEST) the same family built with the sanitizers, for the targets
# that run under AddressSanitizer (their macros differ from the plain family's).
set(VORLENTA_SANITIZE_OPTIONS -fsanitize=address,undefined -fno-omit-frame-pointer)
# The test family (test programs, the program sources a sanitizer test builds itself,
# and their precompiled header) compiles at -Og outside Debug builds: code generation
# took about two thirds of a test unit's compile at -O2, and -Og cuts the unit's time by
# a quarter to two fifths. No test measures speed (the benchmarks do, at the release
# flags), and the program's libraries the tests link keep the release flags.
set(VORLENTA_TEST_OPTIMIZE "-Og" CACHE STRING "Optimization of the test programs' own units outside Debug builds")
function(vorlenta_use_pch target)
  cmake_parse_arguments(P "TEST;ASAN" "" "" ${ARGN})
  if(P_TEST)
    # The test family's optimization, with or without precompiled headers.
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:${VORLENTA_TEST_OPTIMIZE}>)
  endif()
  if(NOT VORLENTA_PCH)
    return()
  endif()
  if(P_TEST)
    set(donor vorlenta_pch_test)
    if(P_ASAN)
      set(donor vorlenta_pch_test_asan)
    endif()
    if(NOT TARGET ${donor})
      add_library(${donor} STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_donor.cpp)
      target_link_libraries(${donor} PRIVATE Qt6::Core nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
      target_include_directories(${donor} PRIVATE ${PROJECT_SOURCE_DIR}/common/include)
      target_precompile_headers(${donor} PRIVATE ${VORLENTA_PCH_HEADERS}
        <QtCore/QTemporaryDir> <gmock/gmock.h> <gtest/gtest.h>)
      if(P_ASAN)
        target_compile_options(${donor} PRIVATE ${VORLENTA_SANITIZE_OPTIONS})
      endif()
      target_compile_options(${donor} PRIVATE $<$<NOT:$<CONFIG:Debug>>:${VORLENTA_TEST_OPTIMIZE}>)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
  else()
    target_precompile_headers(${target} REUSE_FROM vorlenta_pch)
  endif()
endfunction()

# vorlenta_unity(<target>): the target's sources compile as units of a few files each
# (CMake's unity build), so that each unit loads the precompiled header and parses the
# project's own headers once for several files instead of once per file.
set(VORLENTA_UNITY_BATCH 8 CACHE STRING "Sources per compile unit of the program's libraries (0: all of a library in one)")
function(vorlenta_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORLENTA_UNITY_BATCH})
endfunction()

# vorlenta_source_paths(<target> <paths> <complete>): the absolute paths of the
# target's sources that exist; <complete> is OFF when a source is a generator
# expression or does not exist yet (generated later).
function(vorlenta_source_paths target out_paths out_complete)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(paths)
  set(complete ON)
  foreach(src ${sources})
    if(src MATCHES "\\$<")
      set(complete OFF)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE abs)
    if(NOT EXISTS ${abs})
      set(complete OFF)
      continue()
    endif()
    list(APPEND paths ${abs})
  endforeach()
  set(${out_paths} ${paths} PARENT_SCOPE)
  set(${out_complete} ${complete} PARENT_SCOPE)
endfunction()

# A source that includes Xlib headers (directly or through an x11_*.h header of ours)
# compiles alone: Xlib's macros (None, Bool, Status, KeyPress...) would break the Qt
# headers of the files after it in a unit. Run once every target has its sources.
function(vorlenta_unity_skip_xlib target)
  vorlenta_source_paths(${target} files complete)
  foreach(abs ${files})
    if(NOT abs MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    file(STRINGS ${abs} xlib LIMIT_COUNT 1
         REGEX "#[ \t]*include[ \t]*[\"<](X11/|xcb/|[^\">]*x11_[^\">/]*\\.h[\">])")
    if(xlib)
      set_source_files_properties(${abs} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Qt's moc step runs for every target (CMAKE_AUTOMOC), and a target with nothing to moc
# still compiles an empty unit of moc output that loads the precompiled header, about
# 3 s of CPU for nothing, in most of the tree's targets. vorlenta_finish_targets(), called
# once every target exists, turns the step off for a target none of whose files the
# step would read (its sources, and the headers named like them beside them) declares a
# moc macro or includes moc output. A source that does not exist yet keeps the step.
function(vorlenta_collect_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    vorlenta_collect_targets(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vorlenta_target_needs_moc target out)
  set(${out} ON PARENT_SCOPE)
  vorlenta_source_paths(${target} sources complete)
  if(NOT complete)
    return()
  endif()
  set(files)
  foreach(abs ${sources})
    list(APPEND files ${abs})
    if(abs MATCHES "\\.(cpp|cc|cxx|c\\+\\+)$")
      get_filename_component(dir ${abs} DIRECTORY)
      get_filename_component(base ${abs} NAME_WLE)
      foreach(header ${base}.h ${base}.hpp ${base}.hxx ${base}.hh ${base}_p.h private/${base}_p.h)
        if(EXISTS ${dir}/${header})
          list(APPEND files ${dir}/${header})
        endif()
      endforeach()
    endif()
  endforeach()
  foreach(file ${files})
    file(STRINGS ${file} hits LIMIT_COUNT 1
         REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#[ \t]*include[ \t]*[\"<](moc_[^\">]*|[^\">]*\\.moc)[\">]")
    if(hits)
      return()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# The moc step's output of a target (mocs_compilation.cpp, which includes every moc file
# of the target) compiles as a unit of its own that loads the precompiled header and
# the target's headers once more. In a unity target it joins the target's units
# instead: it is kept out of the compile (HEADER_FILE_ONLY; the moc step still writes
# it) and a source beside it that includes it takes its place in a unit.
function(vorlenta_unity_moc target)
  get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
  if(NOT autogen_dir)
    get_target_property(bin ${target} BINARY_DIR)
    set(autogen_dir ${bin}/${target}_autogen)
  endif()
  set_source_files_properties(${autogen_dir}/mocs_compilation.cpp TARGET_DIRECTORY ${target}
    PROPERTIES HEADER_FILE_ONLY ON)
  set(wrapper ${autogen_dir}/mocs_unity.cpp)
  file(CONFIGURE OUTPUT ${wrapper}
    CONTENT "// The moc step's output, compiled in one of the target's units.\n#include \"mocs_compilation.cpp\"\n")
  target_sources(${target} PRIVATE ${wrapper})
  get_target_property(mode ${target} UNITY_BUILD_MODE)
  if(mode STREQUAL "GROUP")
    get_target_property(group ${target} VORLENTA_MOC_UNITY_GROUP)
    set_source_files_properties(${wrapper} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
  endif()
endfunction()

# vorlenta_finish_targets(): the steps above that need every target with all its sources.
function(vorlenta_finish_targets)
  vorlenta_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(unity ${target} UNITY_BUILD)
    if(unity)
      vorlenta_unity_skip_xlib(${target})
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    vorlenta_target_needs_moc(${target} needs)
    if(NOT needs)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    elseif(unity)
      vorlenta_unity_moc(${target})
    endif()
  endforeach()
endfunction()
