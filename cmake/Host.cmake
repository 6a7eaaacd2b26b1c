# The host, laid out in prebuilt/ of the build folder exactly as `ksbuild runtime` leaves it, so
# that `ksbuild link` can take it from there. The address-sanitizer build makes it too, so that the
# renderer and the services run whole under it (`make play PRESET=asan`); the thread-sanitizer
# build runs no whole programs.
if(KS_SANITIZER STREQUAL "thread")
    return()
endif()

set(prebuilt ${PROJECT_BINARY_DIR}/prebuilt)

# An empty library of the game library's name, which makes the host ask for the real one.
file(CONFIGURE OUTPUT stand_in/game.c CONTENT "")
add_library(game_stand_in SHARED ${PROJECT_BINARY_DIR}/stand_in/game.c)
set_target_properties(game_stand_in PROPERTIES
    PREFIX "" OUTPUT_NAME game LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/stand_in)

add_library(kestrel SHARED ${PROJECT_BINARY_DIR}/stand_in/game.c)
target_link_libraries(kestrel PRIVATE game_stand_in $<LINK_LIBRARY:WHOLE_ARCHIVE,ks_boot>)
target_link_options(kestrel PRIVATE LINKER:-Bsymbolic)

add_executable(kestrel-game runtime/ks_main.c)
target_link_libraries(kestrel-game PRIVATE kestrel)
target_link_options(kestrel-game PRIVATE LINKER:--allow-shlib-undefined)
if(KS_SANITIZER)
    # The sanitizers' run time is linked into the program alone; the host's C++ needs its C++ part.
    set_target_properties(kestrel-game PROPERTIES LINKER_LANGUAGE CXX)
endif()

# Each finds the next in its own folder, wherever that is copied to.
file(REAL_PATH deps/sdl3/lib private_sdl)
set_target_properties(kestrel kestrel-game PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${prebuilt} RUNTIME_OUTPUT_DIRECTORY ${prebuilt}
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN;${private_sdl}")

add_library(game_shim OBJECT games/orrin/runtime/game_shim_eh.c)
target_include_directories(game_shim PRIVATE runtime)
target_compile_options(game_shim PRIVATE -mcx16)

file(GLOB_RECURSE fingerprinted CONFIGURE_DEPENDS
    base/* runtime/* games/orrin/runtime/* games/orrin/lifter/sdklift_install.txt)
list(FILTER fingerprinted EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/runtime/gen/")
add_custom_command(OUTPUT ${prebuilt}/manifest.json VERBATIM
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_OBJECTS:game_shim> ${prebuilt}/game_shim_eh.o
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ks_glslang> ${prebuilt}
    COMMAND write-manifest ${PROJECT_SOURCE_DIR} ${CMAKE_C_COMPILER} ${prebuilt}
    DEPENDS kestrel kestrel-game ks_glslang game_shim $<TARGET_OBJECTS:game_shim> write-manifest
            ${fingerprinted})
add_custom_target(host ALL DEPENDS ${prebuilt}/manifest.json)
add_dependencies(programs host)
add_dependencies(ks_guest_support host ksbuild sample-elf2nso)
