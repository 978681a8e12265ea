cmake_minimum_required(VERSION 3.25)
# Checks an installed libcurl for Windows (cmake -P, with PREFIX, OBJDUMP,
# NM, WINESERVER, WINE_RUN and WINE_PREFIX set): curl.exe is a 64-bit
# Windows program that imports only Windows' own DLLs, neither it nor
# libcurl.a calls winpthread, and it starts under wine with Schannel.
set(curl_exe "${PREFIX}/bin/curl.exe")
set(libcurl "${PREFIX}/lib/libcurl.a")
foreach(file IN ITEMS "${curl_exe}" "${libcurl}" "${PREFIX}/include/curl/curl.h"
                      "${PREFIX}/lib/cmake/CURL/CURLConfig.cmake")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "The curl install lacks ${file}")
  endif()
endforeach()

function(output_of variable)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${result}): ${error}")
  endif()
  set(${variable} "${output}" PARENT_SCOPE)
endfunction()

output_of(headers "${OBJDUMP}" -p "${curl_exe}")
if(NOT headers MATCHES "file format pei-x86-64" OR NOT headers MATCHES "\\(PE32\\+\\)")
  message(FATAL_ERROR "${curl_exe} is not a 64-bit Windows program (PE32+)")
endif()

# Only DLLs that every Windows has: a missing one stops the program before
# it starts, and libwinpthread-1.dll or the GCC runtime are not there.
set(system_dlls advapi32 bcrypt crypt32 iphlpapi kernel32 msvcrt normaliz ole32 secur32 shell32
                user32 wldap32 ws2_32)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" name)
  string(REGEX REPLACE "\\.dll$" "" name "${name}")
  if(NOT name IN_LIST system_dlls)
    message(FATAL_ERROR "${curl_exe} needs ${dll}, which is not one of Windows' own DLLs "
                        "(it imports: ${imports})")
  endif()
endforeach()

# A static curl.exe would hide a winpthread that libcurl.a still needs, and
# that every program linking it would then carry.
output_of(undefined "${NM}" -u "${libcurl}")
if(undefined MATCHES "pthread_[a-z_]+")
  message(FATAL_ERROR "${libcurl} calls ${CMAKE_MATCH_0}: it uses winpthread, not Windows' threads")
endif()

# Into a file, not a pipe: the programs that wine starts beside curl.exe
# hold a pipe open for as long as its server lingers.
set(version_file "${WINE_PREFIX}-curl-version.txt")
execute_process(COMMAND "${WINE_RUN}" "${WINE_PREFIX}" "${curl_exe}" --version
                OUTPUT_FILE "${version_file}" ERROR_FILE "${version_file}.err" RESULT_VARIABLE result)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "WINEPREFIX=${WINE_PREFIX}" "${WINESERVER}" -k
                OUTPUT_QUIET ERROR_QUIET)
file(READ "${version_file}" version)
string(REGEX REPLACE "[\r\n].*" "" first_line "${version}")
if(NOT result EQUAL 0 OR NOT version MATCHES "Schannel")
  file(READ "${version_file}.err" error)
  message(FATAL_ERROR "curl.exe --version under wine (exit ${result}) shows no Schannel:\n${version}${error}")
endif()
message(STATUS "Checked: PE32+, imports ${imports}, Windows threads; under wine: ${first_line}")
