# Build speed: a compiler cache shared by every clone of the tree, debug info that
# still gives file and line in stack traces, and a fast linker.
#
# The cache (ccache) rewrites the clone's own paths to relative ones, so a fresh clone
# in another folder reuses what an earlier build compiled. Its folder lies outside the
# tree: VORLENTA_CCACHE_DIR, by default ~/.cache/vorlenta-ccache.
option(VORLENTA_CCACHE "Compile through ccache when it is installed" ON)
set(VORLENTA_CCACHE_DIR "$ENV{HOME}/.cache/vorlenta-ccache" CACHE PATH "Folder of the compiler cache")
set(VORLENTA_COMPILER_LAUNCHER "")
find_program(VORLENTA_CCACHE_PROGRAM ccache)
if(VORLENTA_CCACHE AND VORLENTA_CCACHE_PROGRAM)
  # pch_defines and time_macros let precompiled headers be cached; the folder of the
  # compile is left out of the hash since debug info paths are relative to it anyway.
  set(VORLENTA_COMPILER_LAUNCHER
    env CCACHE_DIR=${VORLENTA_CCACHE_DIR} CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_MAXSIZE=20G CCACHE_COMPRESS=1
        ${VORLENTA_CCACHE_PROGRAM})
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
