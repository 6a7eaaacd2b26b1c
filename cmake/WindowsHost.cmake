# kestrel-game.exe, laid out in prebuilt/ of the build folder as `ksbuild runtime` leaves the
# Windows host, so that `ksbuild link` can take it from there. The host is the program itself; it
# imports the game library's exports through an import library made from their list.
set(prebuilt ${PROJECT_BINARY_DIR}/prebuilt)

set(game_def ${PROJECT_BINARY_DIR}/stand_in/game.def)
set(game_import_library ${PROJECT_BINARY_DIR}/stand_in/libgame.dll.a)
add_custom_command(OUTPUT ${game_import_library} VERBATIM
    COMMAND write-game-def ${game_def}
    COMMAND ${CMAKE_DLLTOOL} -m i386:x86-64 -D game.dll -d ${game_def} -l ${game_import_library}
    DEPENDS write-game-def)
add_custom_target(game_import_library DEPENDS ${game_import_library})

add_executable(kestrel-game runtime/ks_main.c runtime/boot/windows/kestrel-game.def)
add_dependencies(kestrel-game game_import_library)
# All of ks_boot, as the Linux host has it; lld's MinGW mode has no --push-state, which CMake's
# whole-archive feature uses.
target_link_options(kestrel-game PRIVATE
                    -Wl,--whole-archive,$<TARGET_FILE:ks_boot>,--no-whole-archive)
target_link_libraries(kestrel-game PRIVATE ks_boot ${game_import_library} opengl32 gdi32 user32
                      winmm ole32 advapi32)
set_target_properties(kestrel-game PROPERTIES LINKER_LANGUAGE CXX RUNTIME_OUTPUT_DIRECTORY ${prebuilt})
# The guest's image lies at fixed addresses, which a program moved by the loader would cover.
target_link_options(kestrel-game PRIVATE -Wl,--disable-dynamicbase)

# The game library links the system's C run time, whose import library the host folder carries.
find_library(ucrtbase_import_library libucrtbase.a REQUIRED)

add_library(game_shim OBJECT games/orrin/runtime/game_shim_eh.c)
target_include_directories(game_shim PRIVATE runtime)
# As `ksbuild runtime` compiles it for Windows: the game library links no C library of MinGW's,
# only the system's own (the universal C run time), whose headers these are.
target_compile_options(game_shim PRIVATE -mcx16 -w)
target_compile_definitions(game_shim PRIVATE KS_GAME_NOSTDLIB _UCRT __MSVCRT_VERSION__=0xE00)

file(GLOB_RECURSE fingerprinted CONFIGURE_DEPENDS
    base/* runtime/* games/orrin/runtime/* games/orrin/lifter/sdklift_install.txt)
list(FILTER fingerprinted EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/runtime/gen/")
add_custom_command(OUTPUT ${prebuilt}/manifest.json VERBATIM
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_OBJECTS:game_shim> ${prebuilt}/game_shim_eh.o
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ks_glslang> ${prebuilt}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${libopus_dll} ${prebuilt}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ucrtbase_import_library} ${prebuilt}
    COMMAND write-manifest ${PROJECT_SOURCE_DIR} ${CMAKE_C_COMPILER} ${prebuilt} windows
    DEPENDS kestrel-game ks_glslang game_shim $<TARGET_OBJECTS:game_shim> write-manifest
            ${fingerprinted})
add_custom_target(host ALL DEPENDS ${prebuilt}/manifest.json)
add_dependencies(programs host)

# The Linux build tool makes a stand-in game library for Windows against this host and starts the
# host under wine, which must bind it and map the game's image at its addresses.
add_test(NAME WindowsHost.MapsAStandInGameUnderWine
         COMMAND ${KS_LINUX_BUILD}/bin/ksbuild smoke --target windows --prebuilt ${prebuilt}
                 --wine ${PROJECT_SOURCE_DIR}/scripts/wine-run --repo ${PROJECT_SOURCE_DIR})
set_tests_properties(WindowsHost.MapsAStandInGameUnderWine PROPERTIES
                     LABELS "wine;boot" PASS_REGULAR_EXPRESSION "smoke: ok")

# The sample played whole under wine on both renderers, its pictures compared with the Linux
# build's at the same frame.
add_test(NAME WindowsHost.PlaysTheSampleAsLinuxDoesUnderWine
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/play-under-wine)
set_tests_properties(WindowsHost.PlaysTheSampleAsLinuxDoesUnderWine PROPERTIES
    LABELS "wine;boot" TIMEOUT 1200 RUN_SERIAL ON
    ENVIRONMENT "KESTREL_BUILD=${KS_LINUX_BUILD};KESTREL_WINDOWS_BUILD=${PROJECT_BINARY_DIR};KESTREL_PLAY=${PROJECT_BINARY_DIR}/play-under-wine")

# The guest programs' tests of the Linux build, each program's game library made for Windows and
# run by this host under wine. The cases that tests/not_under_wine.txt names are left out.
file(STRINGS ${PROJECT_SOURCE_DIR}/tests/not_under_wine.txt not_under_wine REGEX "^[^# ]")
list(JOIN not_under_wine ":" left_out)
foreach(folder os cxx libc fs host)
    set(program guest_${folder}_tests)
    if(folder STREQUAL "host")
        set(program host_tests)
    endif()
    add_test(NAME GuestProgramsUnderWine.${folder}
             COMMAND ${KS_LINUX_BUILD}/tests/guest/${folder}/${program} --gtest_filter=-${left_out})
    set_tests_properties(GuestProgramsUnderWine.${folder} PROPERTIES
        LABELS "wine;${folder}" TIMEOUT 1800
        ENVIRONMENT "KESTREL_GUEST_WINDOWS=${PROJECT_BINARY_DIR}")
endforeach()
