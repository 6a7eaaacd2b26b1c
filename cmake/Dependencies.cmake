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

# Windows's own hashes stand in for OpenSSL's there. Its copies of the host's other libraries come
# from scripts/deps-windows, each with the package file of its own build.
if(WIN32)
    find_package(Vulkan REQUIRED)
    find_package(rcheevos REQUIRED CONFIG)
    pkg_check_modules(opus REQUIRED IMPORTED_TARGET opus)
    # The launcher's pictures. Linux links Debian's stb; for Windows its two parts that the
    # launcher uses are compiled here from the same headers, which are no system's own.
    file(COPY /usr/include/stb/stb_image.h /usr/include/stb/stb_image_write.h
         DESTINATION ${PROJECT_BINARY_DIR}/stb/include/stb)
    add_library(stb STATIC ${PROJECT_SOURCE_DIR}/cmake/stb_images.c)
    target_include_directories(stb SYSTEM PUBLIC ${PROJECT_BINARY_DIR}/stb/include)
    target_compile_options(stb PRIVATE -w)
    return()
endif()
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(benchmark REQUIRED)
