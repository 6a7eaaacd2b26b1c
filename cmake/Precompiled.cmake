# Parsing the standard library and GoogleTest is most of the time that a source takes to compile.
# Both are precompiled once into the per-user cache. CMake's own precompiled headers lie in the
# build folder, whose path would keep checkouts from sharing ccache's objects.

if(DEFINED ENV{XDG_CACHE_HOME})
    set(precompiled_folder $ENV{XDG_CACHE_HOME}/kestrel/precompiled)
else()
    set(precompiled_folder $ENV{HOME}/.cache/kestrel/precompiled)
endif()

# A precompiled header suits only code of the same kind, and is stale once a package has changed.
set(CMAKE_CXX_COMPILE_OPTIONS_PIE -fPIC)
if(EXISTS /var/lib/dpkg/status)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS /var/lib/dpkg/status)
endif()

# Sets `result` to the options that compile C++ with FLAGS and with the given HEADERS precompiled.
function(kestrel_precompile result)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS;FLAGS")
    foreach(header IN LISTS arg_HEADERS)
        file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${header} part)
        string(APPEND text "${part}")
    endforeach()
    get_directory_property(flags COMPILE_OPTIONS)
    list(APPEND flags ${CMAKE_CXX23_EXTENSION_COMPILE_OPTION} -fPIC ${arg_FLAGS})
    if(CMAKE_CROSSCOMPILING)
        # The target's own headers: the system's are for this machine.
        separate_arguments(toolchain_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
        list(PREPEND flags --target=${CMAKE_CXX_COMPILER_TARGET} ${toolchain_flags})
        foreach(library fmt::fmt GTest::gmock)
            get_target_property(folders ${library} INTERFACE_INCLUDE_DIRECTORIES)
            list(TRANSFORM folders PREPEND -isystem)
            list(APPEND flags ${folders})
        endforeach()
    endif()
    string(SHA1 key "${CMAKE_CXX_COMPILER_VERSION} ${flags} ${text}")
    set(source ${precompiled_folder}/${key}.h)

    file(LOCK ${precompiled_folder} DIRECTORY GUARD FUNCTION)
    execute_process(RESULT_VARIABLE unusable ERROR_QUIET
        COMMAND ${CMAKE_CXX_COMPILER} ${flags} -include-pch ${source}.pch -fsyntax-only -xc++ /dev/null)
    if(unusable)
        file(WRITE ${source} "${text}")
        execute_process(COMMAND_ERROR_IS_FATAL ANY
            COMMAND ${CMAKE_CXX_COMPILER} ${flags} -fpch-instantiate-templates -xc++-header ${source}
                    -o ${source}.pch)
    endif()
    set(${result} "$<$<COMPILE_LANGUAGE:CXX>:${arg_FLAGS};-include-pch;${source}.pch>" PARENT_SCOPE)
endfunction()

# The fuzzers follow the coverage of the libraries.
if(KS_SANITIZER STREQUAL "address")
    set(coverage -fsanitize=fuzzer-no-link)
endif()
kestrel_precompile(KS_LIBRARY_OPTIONS HEADERS precompiled_library.h FLAGS ${coverage})

# The code under test is optimised; the tests themselves compile three times as fast without.
kestrel_precompile(KS_TEST_OPTIONS HEADERS precompiled_library.h precompiled_test.h
                   FLAGS -O0 -DGTEST_HAS_PTHREAD=1)
