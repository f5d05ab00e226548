# Compiler set-up shared by every target: ccache, warnings, sanitizers and
# the helpers that declare tests, benchmarks and fuzz targets.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# lld links the large sanitizer binaries about four times faster than the
# default linker.
find_program(LLD_PROGRAM ld.lld)
if(LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(TESSEL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    # The sanitizers' reports need file and line only; full debug information
    # would make the test build several times larger and slower to link.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        add_compile_options(-gline-tables-only)
    endif()
    add_link_options(-fsanitize=address,undefined)
endif()

if(TESSEL_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "Fuzz targets need clang; they are not built")
    set(TESSEL_FUZZ OFF)
endif()

# The fuzz build gives every target libFuzzer's coverage instrumentation,
# so that the fuzz targets are guided by the library code they drive; only
# the fuzz targets link libFuzzer itself, the other binaries link as usual.
if(TESSEL_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_link_options(-fsanitize=fuzzer-no-link)
endif()

# The environment of the fuzz targets. The GoogleTest binaries compile the
# same settings into their test main (tests/support/testenvironment.h):
# CTest hands discovered cases only the first variable of a list. Full
# allocation stacks let the leak suppressions see Qt's JSON reader, which
# has no frame pointers.
set(TESSEL_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:fast_unwind_on_malloc=0"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TZ=UTC"
    "LC_ALL=C.UTF-8")

# CTest runs two tests per core (see scripts/test): most tests wait on
# sockets and timers. A test that keeps a core busy the whole time (a QML
# test program, a fuzz target) claims both slots.
set(TESSEL_BUSY_TEST_SLOTS 2)

# tessel_add_gtest_shards(<target>)
# Registers a GoogleTest binary as TESSEL_TEST_SHARDS CTest tests,
# <target>.1 .. <target>.N, each running its share of the cases (GoogleTest's
# own sharding): a process per case would spend more time starting (the
# sanitizers, Qt, the relocations of a large binary) than testing. One case
# alone: <binary> --gtest_filter=<Suite.Case>.
set(TESSEL_TEST_SHARDS 4 CACHE STRING "CTest tests each GoogleTest binary is split into")
function(tessel_add_gtest_shards name)
    foreach(index RANGE 1 ${TESSEL_TEST_SHARDS})
        math(EXPR shard "${index} - 1")
        add_test(NAME ${name}.${index} COMMAND ${name})
        set_tests_properties(${name}.${index} PROPERTIES
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${TESSEL_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}"
            TIMEOUT 900)
    endforeach()
endfunction()

# tessel_combine_sources(<target>)
# Compiles a test program's sources as one file (a unity build): each of
# them parses the same Qt and GoogleTest headers and emits the same
# template code, which is most of its compile time. Names local to a test
# source must therefore differ from those of the other sources of its
# program. Library sources stay apart: each names its own log module.
function(tessel_combine_sources target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# tessel_add_test(<name> SOURCES <files...> LIBRARIES <targets...>)
# A GoogleTest binary run under the shared test main (it owns the
# QCoreApplication), in shards.
function(tessel_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    tessel_combine_sources(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} Tessel::test_main)
    tessel_add_gtest_shards(${name})
endfunction()

# tessel_add_gui_test(<name> SOURCES <files...> LIBRARIES <targets...>)
# As tessel_add_test, under the test main that owns a QGuiApplication (on
# the offscreen platform), for tests that load QML or need a GUI.
function(tessel_add_gui_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    tessel_combine_sources(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} tessel_gui_test_main)
    tessel_add_gtest_shards(${name})
endfunction()

# tessel_add_benchmark(<name> SOURCES <files...> LIBRARIES <targets...>)
# Built by the test command, never run by CI.
function(tessel_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# tessel_add_fuzzer(<name> SOURCES <files...> LIBRARIES <targets...> RUNS <n>
#                   [CORPUS <folder>] [ARGS <libFuzzer options...>])
# A libFuzzer target, linked with libFuzzer's driver; the test run gives it
# RUNS inputs, starting from the seeds in the folder named by CORPUS, if
# any, and the options in ARGS. RUNS is sized to take a few seconds, so
# that the suite also passes on a slow, busy machine; longer fuzzing is run
# by hand.
function(tessel_add_fuzzer name)
    cmake_parse_arguments(ARG "" "RUNS;CORPUS" "SOURCES;LIBRARIES;ARGS" ${ARGN})
    if(NOT TESSEL_FUZZ)
        return()
    endif()
    if(NOT ARG_RUNS)
        set(ARG_RUNS 20000)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
    # libFuzzer writes new inputs into its first corpus folder: give it a
    # copy in the build tree so the seeds in the source tree stay as they are.
    set(corpus)
    if(ARG_CORPUS)
        set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
        file(COPY ${ARG_CORPUS}/ DESTINATION ${corpus})
    endif()
    add_test(NAME fuzz.${name}
             COMMAND ${name} -runs=${ARG_RUNS} -seed=1 -max_len=4096 ${ARG_ARGS} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES
        ENVIRONMENT "${TESSEL_TEST_ENV}" TIMEOUT 300 LABELS fuzz
        PROCESSORS ${TESSEL_BUSY_TEST_SLOTS})
endfunction()
