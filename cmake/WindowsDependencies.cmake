# The libraries of the Windows build, cross-built static by scripts/windows-deps into the prefix
# HALVIO_WINDOWS_DEPS (the toolchain files look there), zlib from Debian's libz-mingw-w64-dev.
# Everything is linked statically, the C and C++ runtimes included: the programs import only the
# DLLs of the system. The Firebird client is looked up by name at run time: only its header is used.
if(NOT HALVIO_WINDOWS_DEPS OR NOT EXISTS "${HALVIO_WINDOWS_DEPS}/.complete")
    message(FATAL_ERROR "HALVIO_WINDOWS_DEPS must name a prefix made by scripts/windows-deps "
                        "(got '${HALVIO_WINDOWS_DEPS}'); scripts/build-windows passes it")
endif()

# A new prefix (its key changed: a recipe, a toolchain file or a Debian package) is searched afresh:
# the paths found in the previous one are forgotten.
if(NOT "${HALVIO_WINDOWS_DEPS}" STREQUAL "${HALVIO_WINDOWS_DEPS_SEARCHED}")
    foreach(found IN ITEMS HALVIO_LIBZIP_INCLUDE_DIR HALVIO_LIBZIP_LIBRARY HALVIO_SODIUM_INCLUDE_DIR
                           HALVIO_SODIUM_LIBRARY CURL_DIR GTest_DIR ZLIB_INCLUDE_DIR ZLIB_LIBRARY
                           ZLIB_LIBRARY_RELEASE ZLIB_LIBRARY_DEBUG)
        unset(${found} CACHE)
    endforeach()
    set(HALVIO_WINDOWS_DEPS_SEARCHED "${HALVIO_WINDOWS_DEPS}" CACHE INTERNAL "The prefix the libraries were found in")
endif()

# Static archives only: the mingw sysroot also has libz.dll.a, which would clash with libz.a.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# curl's package carries its static dependencies (ws2_32, crypt32, secur32, bcrypt, ...) and CURL_STATICLIB.
find_package(CURL REQUIRED CONFIG)

# libzip's pkg-config file drops the static dependencies: name them here.
find_path(HALVIO_LIBZIP_INCLUDE_DIR zip.h REQUIRED)
find_library(HALVIO_LIBZIP_LIBRARY NAMES zip REQUIRED)
# An imported library, so that the link line puts zlib after it (a plain file path gives CMake no
# order to keep, and zlib, which curl also needs, may come first).
add_library(halvio_libzip_archive STATIC IMPORTED)
set_target_properties(halvio_libzip_archive PROPERTIES IMPORTED_LOCATION ${HALVIO_LIBZIP_LIBRARY}
    INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;bcrypt;advapi32")
add_library(halvio_libzip INTERFACE)
target_include_directories(halvio_libzip INTERFACE ${HALVIO_LIBZIP_INCLUDE_DIR})
target_link_libraries(halvio_libzip INTERFACE halvio_libzip_archive)

find_path(HALVIO_SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(HALVIO_SODIUM_LIBRARY NAMES sodium REQUIRED)
add_library(halvio_libsodium INTERFACE)
target_include_directories(halvio_libsodium INTERFACE ${HALVIO_SODIUM_INCLUDE_DIR})
target_compile_definitions(halvio_libsodium INTERFACE SODIUM_STATIC)
target_link_libraries(halvio_libsodium INTERFACE ${HALVIO_SODIUM_LIBRARY} advapi32)

# ibase.h is the same file for every system (its Windows branch picks the calling convention); it
# comes from Debian's firebird-dev, outside the cross sysroot, so a copy of it alone goes on the
# include path (all of /usr/include would bring the build machine's C library).
find_file(HALVIO_IBASE_HEADER ibase.h PATHS /usr/include PATH_SUFFIXES firebird NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(FIREBIRD_INCLUDE_DIR ${CMAKE_BINARY_DIR}/firebird-include)
configure_file(${HALVIO_IBASE_HEADER} ${FIREBIRD_INCLUDE_DIR}/ibase.h COPYONLY)

find_package(Threads REQUIRED)
# The GCC and C++ runtimes and winpthreads inside each program, not beside it as DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
