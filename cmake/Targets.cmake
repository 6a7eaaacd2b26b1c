# How a folder becomes a library, a program, a test, a fuzzer or a benchmark.
#
# A folder's CMakeLists.txt names only what the folder links. Its sources are all the .cpp, .c and
# .S files in and below it, except those of a subfolder that has a CMakeLists.txt of its own.

add_custom_target(programs)

# Adds every folder in and below the given ones that has a CMakeLists.txt.
function(kestrel_add_folders)
    foreach(root IN LISTS ARGN)
        file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/CMakeLists.txt)
        foreach(list_file IN LISTS lists)
            cmake_path(GET list_file PARENT_PATH folder)
            add_subdirectory(${folder})
        endforeach()
    endforeach()
endfunction()

# The folders of platform code that this build leaves out: a platform layer keeps what it does on
# each system in a folder named after it, beside the headers that say what it does. The macOS
# halves serve the build tool's own build of the host there.
if(WIN32)
    set(kestrel_other_platform "(linux|macos)")
else()
    set(kestrel_other_platform "(windows|macos)")
endif()

# Adds the one folder, without those below it.
function(kestrel_add_folder folder)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${folder})
endfunction()

# Sets `result` to the files of the current folder that match the given patterns.
function(kestrel_folder_files result)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${ARGN})
    file(GLOB_RECURSE nested RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CMakeLists.txt)
    list(REMOVE_ITEM nested CMakeLists.txt)
    list(TRANSFORM nested REPLACE "CMakeLists.txt$" "")
    foreach(folder IN LISTS nested ITEMS testdata/)
        list(FILTER files EXCLUDE REGEX "^${folder}")
    endforeach()
    list(FILTER files EXCLUDE REGEX "(^|/)${kestrel_other_platform}/")
    set(${result} ${files} PARENT_SCOPE)
endfunction()

# kestrel_library(NAME LIBRARY...): the folder as the static library ks_NAME. Headers are included
# from the repository ("base/files.h") or from the root of their program ("image/nso.h").
function(kestrel_library name)
    kestrel_folder_files(sources *.cpp *.c *.S)
    set(include_roots ${PROJECT_SOURCE_DIR})
    foreach(root tools/ksbuild/src runtime)
        set(root ${PROJECT_SOURCE_DIR}/${root})
        cmake_path(IS_PREFIX root ${CMAKE_CURRENT_SOURCE_DIR} inside)
        if(inside)
            list(APPEND include_roots ${root})
        endif()
    endforeach()

    if(sources)
        add_library(ks_${name} STATIC ${sources})
        target_compile_options(ks_${name} PRIVATE ${KS_LIBRARY_OPTIONS})
        set(scope PUBLIC)
    else()
        add_library(ks_${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(ks_${name} ${scope} ${include_roots})
    target_link_libraries(ks_${name} ${scope} ${ARGN})
    if(sources AND ${PROJECT_SOURCE_DIR}/runtime IN_LIST include_roots)
        # The host's library is loaded with the program: its thread-local variables need no look-up.
        target_compile_options(ks_${name} PRIVATE -ftls-model=initial-exec)
    endif()
endfunction()

# kestrel_program(NAME SOURCE LIBRARY...): a program in bin/ that `make` builds. The sanitizer
# builds make it only when something asks for it.
function(kestrel_program name source)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARGN})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
    if(KS_SANITIZER)
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    add_dependencies(programs ${name})
endfunction()

# Sets `result` to the test sources of the current folder that this build runs. Files named
# *_system_test.cpp run whole programs or long comparisons, which the sanitizer builds leave out.
# So does the Windows build: most of them start this machine's own programs (a shell, qemu, Mesa,
# readelf) or write to its devices; what the Windows programs do whole is tried by the scripts that
# the folders register under wine.
function(kestrel_test_sources result)
    kestrel_folder_files(sources *.cpp)
    list(FILTER sources EXCLUDE REGEX "_fuzz\\.cpp$")
    if(KS_SANITIZER OR WIN32)
        list(FILTER sources EXCLUDE REGEX "_system_test\\.cpp$")
    endif()
    set(${result} ${sources} PARENT_SCOPE)
endfunction()

# Makes each case of a GoogleTest program a ctest test, labelled with the folder of its source.
# Further arguments are a command that the program runs under.
# On Windows every case runs under wine and also has the label "wine"; the cases that
# tests/not_under_wine.txt names are left to the Linux build.
function(kestrel_register_tests target)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_cases.cmake)
    set(label)
    if(WIN32)
        set(label --label wine --except ${PROJECT_SOURCE_DIR}/tests/not_under_wine.txt)
        set_property(TARGET ${target} APPEND PROPERTY
                     LINK_DEPENDS ${PROJECT_SOURCE_DIR}/tests/not_under_wine.txt)
    endif()
    add_custom_command(TARGET ${target} POST_BUILD VERBATIM
        COMMAND ${SYSTEM_PYTHON} -IS ${PROJECT_SOURCE_DIR}/cmake/list_tests.py
                ${list_file} ${label} ${ARGN} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>)
    file(WRITE ${list_file}.include "include(\"${list_file}\" OPTIONAL)\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${list_file}.include)
endfunction()

# kestrel_test(NAME [THREADED] [GPU] [SERIAL] [WINDOWED] LIBRARY... [RUNS_UNDER COMMAND...]): the
# folder as the test program NAME_tests. THREADED also runs it under ThreadSanitizer; GPU runs it on
# the software Mesa; SERIAL runs each case alone, for tests that drive a window in real time and miss
# their steps when the machine is busy. WINDOWED runs each case of a Windows program alone under
# wine, on the software Mesa and a virtual display of its own. RUNS_UNDER names a command that each
# case runs under.
function(kestrel_test name)
    cmake_parse_arguments(PARSE_ARGV 1 test "THREADED;GPU;SERIAL;WINDOWED" "" "RUNS_UNDER")
    kestrel_test_sources(sources)
    set(cases ${sources})
    list(FILTER cases INCLUDE REGEX "_test\\.cpp$")
    if(NOT cases OR (KS_SANITIZER STREQUAL "thread" AND NOT test_THREADED))
        return()
    endif()

    add_executable(${name}_tests ${sources})
    if(WIN32)
        # Beside the libraries it loads, which Windows looks for in the program's folder.
        set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
        # The main thread's stack as large as on Linux: some cases format megabytes on it.
        target_link_options(${name}_tests PRIVATE -Wl,--stack,8388608)
    endif()
    target_compile_options(${name}_tests PRIVATE ${KS_TEST_OPTIONS})
    target_link_libraries(${name}_tests
        PRIVATE ${test_UNPARSED_ARGUMENTS} ks_test_support GTest::gmock_main)
    set(wrapper)
    if(test_SERIAL OR test_WINDOWED)
        list(APPEND wrapper --serial)
    endif()
    if(test_GPU OR test_WINDOWED)
        list(APPEND wrapper ${PROJECT_SOURCE_DIR}/scripts/software-gpu)
    endif()
    if(test_WINDOWED)
        list(APPEND wrapper ${PROJECT_SOURCE_DIR}/scripts/wine-on-display)
    endif()
    kestrel_register_tests(${name}_tests ${wrapper} ${test_RUNS_UNDER})
endfunction()

# kestrel_checks(NAME [THREADED] LIBRARY...): the folder as a part of ksbuild-checks, the build
# tool's one test program.
function(kestrel_checks name)
    cmake_parse_arguments(PARSE_ARGV 1 test "THREADED" "" "")
    kestrel_test_sources(sources)
    if(NOT sources OR (KS_SANITIZER STREQUAL "thread" AND NOT test_THREADED))
        return()
    endif()

    add_library(${name}_checks OBJECT ${sources})
    target_compile_options(${name}_checks PRIVATE ${KS_TEST_OPTIONS})
    target_link_libraries(${name}_checks PUBLIC ${test_UNPARSED_ARGUMENTS} ks_test_support)
    target_link_libraries(ksbuild-checks PRIVATE ${name}_checks)
endfunction()

# kestrel_fuzzer(NAME LIBRARY...): NAME_fuzz.cpp as a libFuzzer program of the asan build, with a
# short seeded run as its test. Inputs in testdata/NAME_seeds start it off.
function(kestrel_fuzzer name)
    if(NOT KS_SANITIZER STREQUAL "address")
        return()
    endif()
    add_executable(${name}_fuzz ${name}_fuzz.cpp)
    target_link_libraries(${name}_fuzz PRIVATE ${ARGN})
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)

    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${corpus})
    file(GLOB seeds ${CMAKE_CURRENT_SOURCE_DIR}/testdata/${name}_seeds)
    add_test(NAME fuzz.${name}
             COMMAND ${name}_fuzz -seed=1 -runs=30000 -max_total_time=15 ${corpus} ${seeds})
    cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
    set_tests_properties(fuzz.${name} PROPERTIES LABELS ${folder})
endfunction()

# kestrel_benchmark(NAME LIBRARY...): the folder as a program that `make bench` runs with
# --benchmark_out=out/bench/NAME.json. Google Benchmark supplies main unless the folder has one.
function(kestrel_benchmark name)
    if(KS_SANITIZER)
        return()
    endif()
    kestrel_folder_files(sources *.cpp)
    add_executable(${name}_bench ${sources})
    target_link_libraries(${name}_bench PRIVATE ${ARGN} ks_test_support benchmark::benchmark_main)
    set_target_properties(${name}_bench PROPERTIES
        OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/benchmarks)
endfunction()
