# The libraries we call. scripts/deps installs them; what lies under deps/ comes first.
list(PREPEND CMAKE_PREFIX_PATH ${PROJECT_SOURCE_DIR}/deps/sdl3 ${PROJECT_SOURCE_DIR}/deps/glslang)

find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(glslang REQUIRED CONFIG)
find_package(PkgConfig REQUIRED)
pkg_check_modules(lz4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(cjson REQUIRED IMPORTED_TARGET libcjson)
find_package(GTest REQUIRED CONFIG)
find_program(SYSTEM_PYTHON python3 HINTS /usr/bin REQUIRED)
find_package(SDL3 REQUIRED CONFIG)
find_package(Freetype REQUIRED)
pkg_check_modules(ffmpeg REQUIRED IMPORTED_TARGET
                  libavformat libavcodec libavutil libswscale libswresample)

# Libraries of headers alone.
find_path(xxhash_folder xxhash.h REQUIRED)
add_library(xxhash_headers INTERFACE)
target_include_directories(xxhash_headers SYSTEM INTERFACE ${xxhash_folder})
# stb's headers are plain C, the same for every system: the Windows build takes copies of this
# machine's, since the folder that holds them holds the system's own headers too.
find_path(stb_folder stb/stb_truetype.h REQUIRED NO_CMAKE_FIND_ROOT_PATH)
if(WIN32)
    file(COPY ${stb_folder}/stb/stb_truetype.h ${stb_folder}/stb/stb_image.h
         ${stb_folder}/stb/stb_image_write.h DESTINATION ${PROJECT_BINARY_DIR}/stb/stb)
    set(stb_folder ${PROJECT_BINARY_DIR}/stb)
endif()
add_library(stb_headers INTERFACE)
target_include_directories(stb_headers SYSTEM INTERFACE ${stb_folder})

# Headers, and libraries that the host loads by name at run time or links whole.
find_path(vulkan_folder vulkan/vulkan.h REQUIRED)
add_library(vulkan_headers INTERFACE)
target_include_directories(vulkan_headers SYSTEM INTERFACE ${vulkan_folder})
find_path(opus_folder opus/opus.h REQUIRED)
add_library(opus_headers INTERFACE)
target_include_directories(opus_headers SYSTEM INTERFACE ${opus_folder})
if(WIN32)
    # The DLL goes beside the programs that load it.
    find_file(libopus_dll libopus-0.dll PATHS ${opus_folder}/../bin NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH REQUIRED)
endif()
find_library(rcheevos_library rcheevoslib.a REQUIRED)
find_path(rcheevos_folder rcheevos/rc_runtime.h REQUIRED)
add_library(rcheevos STATIC IMPORTED)
set_target_properties(rcheevos PROPERTIES IMPORTED_LOCATION ${rcheevos_library})
target_include_directories(rcheevos SYSTEM INTERFACE ${rcheevos_folder})

# The launcher's interface library, unpacked by scripts/deps: built here as a small static library
# with FreeType text. Its own warnings are not ours.
set(imgui_folder ${PROJECT_SOURCE_DIR}/deps/imgui)
add_library(imgui STATIC
    ${imgui_folder}/imgui.cpp ${imgui_folder}/imgui_draw.cpp ${imgui_folder}/imgui_tables.cpp
    ${imgui_folder}/imgui_widgets.cpp ${imgui_folder}/misc/freetype/imgui_freetype.cpp
    ${imgui_folder}/misc/cpp/imgui_stdlib.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${imgui_folder} ${imgui_folder}/misc/cpp)
target_compile_definitions(imgui PUBLIC IMGUI_ENABLE_FREETYPE IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
target_compile_options(imgui PRIVATE -w)
target_link_libraries(imgui PUBLIC Freetype::Freetype)
set_target_properties(imgui PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Windows's own hashes stand in for OpenSSL's there. The launcher's pictures: Linux links Debian's
# stb; for Windows its two parts that the launcher uses are compiled here from the same headers.
if(WIN32)
    add_library(stb STATIC ${PROJECT_SOURCE_DIR}/cmake/stb_images.c)
    target_link_libraries(stb PUBLIC stb_headers)
    target_compile_options(stb PRIVATE -w)
    return()
endif()
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(benchmark REQUIRED)
