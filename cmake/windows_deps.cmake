# Libraries of the Windows program (cross-built with MinGW-w64): the static
# libraries scripts/windows-deps made from Debian's source packages, found in
# the folders it printed (TARVELO_WINDEPS, ';'-separated), plus what MinGW
# ships (zlib from libz-mingw-w64-dev, the Windows import libraries).
# Nothing is taken from the Linux /usr/include or /usr/lib.
if(NOT TARVELO_WINDEPS)
  message(FATAL_ERROR "TARVELO_WINDEPS is not set: build the Windows program with `make windows`")
endif()

function(windeps_library target header library)
  find_path(${target}_INCLUDE ${header} PATHS ${TARVELO_WINDEPS} PATH_SUFFIXES include NO_DEFAULT_PATH)
  find_library(${target}_LIBRARY ${library} PATHS ${TARVELO_WINDEPS} PATH_SUFFIXES lib NO_DEFAULT_PATH)
  if(NOT ${target}_INCLUDE OR NOT ${target}_LIBRARY)
    message(FATAL_ERROR "${library} for Windows not found in ${TARVELO_WINDEPS}")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${${target}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${${target}_INCLUDE})
endfunction()

windeps_library(windeps_sqlite3 sqlite3.h sqlite3)
windeps_library(windeps_sqlitecpp SQLiteCpp/SQLiteCpp.h SQLiteCpp)
windeps_library(windeps_fmt fmt/format.h fmt)
windeps_library(windeps_ctemplate ctemplate/template.h ctemplate)
# CTemplate's Windows once-flag constant is `const volatile`, which C++ gives
# external linkage, so every object file of the library defines it: a copy of
# the library with that constant made local to each object file is linked.
set(CTEMPLATE_LOCALIZED ${CMAKE_BINARY_DIR}/libctemplate-localized.a)
execute_process(COMMAND x86_64-w64-mingw32-objcopy
                        --localize-symbol=_ZN9ctemplate16GOOGLE_ONCE_INITE ${windeps_ctemplate_LIBRARY} ${CTEMPLATE_LOCALIZED}
                RESULT_VARIABLE CTEMPLATE_COPIED)
if(NOT CTEMPLATE_COPIED EQUAL 0)
  message(FATAL_ERROR "cannot make the localized copy of ${windeps_ctemplate_LIBRARY}")
endif()
set_target_properties(windeps_ctemplate PROPERTIES IMPORTED_LOCATION ${CTEMPLATE_LOCALIZED})
windeps_library(windeps_zip zip.h zip)
windeps_library(windeps_xlsxwriter xlsxwriter.h xlsxwriter)
windeps_library(windeps_crypto openssl/evp.h crypto)
windeps_library(windeps_curl curl/curl.h curl)
# The static zlib: the program must not need zlib1.dll.
find_library(MINGW_ZLIB NAMES libz.a REQUIRED)

find_path(WINDEPS_HEADERS httplib.h PATHS ${TARVELO_WINDEPS} PATH_SUFFIXES include NO_DEFAULT_PATH REQUIRED)
add_library(windeps_headers INTERFACE)
# The header-only libraries' folder is searched after MinGW's own headers.
target_include_directories(windeps_headers SYSTEM INTERFACE ${WINDEPS_HEADERS})
# cpp-httplib needs Windows 8 or later (and says so); the program targets Windows 10.
# MinGW gives localtime_r and gmtime_r (as the C runtime's _s forms) when asked.
target_compile_definitions(windeps_headers INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX _POSIX_THREAD_SAFE_FUNCTIONS
  WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

# cpp-httplib's implementation, split from its header as Debian splits it
# (Debian links it as a shared library), compiled here with the same settings.
find_file(HTTPLIB_SOURCE src/httplib.cc PATHS ${TARVELO_WINDEPS} NO_DEFAULT_PATH REQUIRED)
add_library(windeps_httplib STATIC ${HTTPLIB_SOURCE})
target_link_libraries(windeps_httplib PUBLIC windeps_headers ws2_32 crypt32)

set_property(TARGET windeps_sqlitecpp APPEND PROPERTY INTERFACE_LINK_LIBRARIES windeps_sqlite3)
set_property(TARGET windeps_zip APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${MINGW_ZLIB} bcrypt advapi32)
set_property(TARGET windeps_xlsxwriter APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${MINGW_ZLIB})
set_property(TARGET windeps_ctemplate APPEND PROPERTY INTERFACE_LINK_LIBRARIES shlwapi)
set_property(TARGET windeps_crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt advapi32 user32)
set_property(TARGET windeps_curl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set_property(TARGET windeps_curl APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 secur32 bcrypt
  advapi32 normaliz wldap32)

set(TARVELO_DEPENDENCIES windeps_headers windeps_httplib windeps_sqlitecpp windeps_sqlite3 windeps_fmt windeps_curl windeps_crypto
  windeps_ctemplate windeps_xlsxwriter windeps_zip Threads::Threads ws2_32 iphlpapi shell32 user32 ntdll)

# Self-contained programs: the C and C++ runtimes and winpthreads linked in,
# so no DLL beyond Windows' own is needed.
add_link_options(-static -static-libgcc -static-libstdc++)
