# The libraries we call. scripts/deps installs them; what lies under deps/ comes first.
list(PREPEND CMAKE_PREFIX_PATH ${PROJECT_SOURCE_DIR}/deps/sdl3 ${PROJECT_SOURCE_DIR}/deps/glslang)

find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(SDL3 REQUIRED CONFIG)
find_package(glslang REQUIRED CONFIG)

find_package(PkgConfig REQUIRED)
pkg_check_modules(lz4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(cjson REQUIRED IMPORTED_TARGET libcjson)
pkg_check_modules(ffmpeg REQUIRED IMPORTED_TARGET
                  libavformat libavcodec libavutil libswscale libswresample)

find_package(GTest REQUIRED CONFIG)
find_package(benchmark REQUIRED)
find_program(SYSTEM_PYTHON python3 HINTS /usr/bin REQUIRED)
