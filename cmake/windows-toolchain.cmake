# Cross-builds for 64-bit Windows 10 or later with the project's clang and lld, against mingw-w64's
# headers, C run time and C++ library. Its C++ library is the one built for POSIX threads, because
# the other has no std::thread; clang would pick the other by itself. Everything is linked
# statically, so that a program needs no library of the toolchain beside it. Tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH ks_repository)
set(ks_triple x86_64-w64-windows-gnu)
set(ks_mingw /usr/x86_64-w64-mingw32)
set(ks_cxx_library /usr/lib/gcc/x86_64-w64-mingw32/12-posix)

set(CMAKE_C_COMPILER ${ks_repository}/deps/llvm/bin/clang)
set(CMAKE_CXX_COMPILER ${ks_repository}/deps/llvm/bin/clang++)
set(CMAKE_RC_COMPILER ${ks_repository}/deps/llvm/bin/llvm-rc)
foreach(language C CXX ASM)
    set(CMAKE_${language}_COMPILER_TARGET ${ks_triple})
endforeach()

# The C++ library keeps its thread-local variables as GCC does, which clang matches on request.
set(CMAKE_C_FLAGS_INIT "-femulated-tls")
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls -nostdinc++ -isystem ${ks_cxx_library}/include/c++ \
-isystem ${ks_cxx_library}/include/c++/x86_64-w64-mingw32 \
-isystem ${ks_cxx_library}/include/c++/backward")
# The C++ library defines type_info's equality out of line as well as inline (as C++23 has it), so
# code that does not inline it would meet it twice; the Linux build finds our own duplicates.
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT
        "-fuse-ld=lld -static -L${ks_cxx_library} -Wl,--allow-multiple-definition")
endforeach()
# The C++ library's threads and the guards of its statics call winpthreads.
#
# The destructors of thread-local objects are registered with the C run time's
# __cxa_thread_atexit, named before the C++ library, whose own would win otherwise. The C++
# library's runs them from a winpthreads key destructor, and winpthreads may run the key
# destructor of the emulated thread-local storage first, which frees the very objects that are
# then destroyed. The C run time's runs them from a thread-local storage callback, before any key
# destructor.
set(CMAKE_CXX_STANDARD_LIBRARIES "-lmingw32 -lpthread")
set(CMAKE_C_STANDARD_LIBRARIES "-lmingw32 -lpthread")

# Libraries and headers come from mingw-w64 and from the Windows copies that scripts/deps-windows
# makes; programs (python, the host's tools) from this machine.
file(GLOB ks_windows_libraries ${ks_repository}/deps/windows/*/.complete)
list(TRANSFORM ks_windows_libraries REPLACE "/.complete$" "")
set(CMAKE_FIND_ROOT_PATH ${ks_mingw} ${ks_windows_libraries})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "")
foreach(library IN LISTS ks_windows_libraries)
    set(ENV{PKG_CONFIG_LIBDIR} "$ENV{PKG_CONFIG_LIBDIR}:${library}/lib/pkgconfig")
endforeach()
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_CROSSCOMPILING_EMULATOR ${ks_repository}/scripts/wine-run)
