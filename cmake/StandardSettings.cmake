# Flags every target of the project shares, held once.
add_library(backup_standard_settings INTERFACE)
target_compile_features(backup_standard_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

add_library(backup_standard_warnings INTERFACE)
if(MSVC)
  target_compile_options(backup_standard_warnings INTERFACE /W4 /permissive- /utf-8)
  if(BACKUP_WARNINGS_AS_ERRORS)
    target_compile_options(backup_standard_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(backup_standard_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wconversion -Wcast-qual -Wformat=2 -Wimplicit-fallthrough)
  if(BACKUP_WARNINGS_AS_ERRORS)
    target_compile_options(backup_standard_warnings INTERFACE -Werror)
  endif()
endif()
target_link_libraries(backup_standard_settings INTERFACE backup_standard_warnings)

# AddressSanitizer and UndefinedBehaviorSanitizer: with BACKUP_SANITIZE on
# every target of the project, the stand-ins included, and always on the
# fuzzers. A finding ends the program with a report, so a test that meets one
# fails. The link flags bring in the runtimes.
set(BACKUP_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                           -fno-omit-frame-pointer)
if(BACKUP_SANITIZE)
  if(MSVC OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang|GNU")
    message(FATAL_ERROR "BACKUP_SANITIZE needs Clang or GCC")
  endif()
  target_compile_options(backup_standard_settings INTERFACE ${BACKUP_SANITIZER_FLAGS})
  target_link_options(backup_standard_settings INTERFACE ${BACKUP_SANITIZER_FLAGS})
  # libstdc++'s bounds checks on [], front() and back(): they catch a read
  # past a string's size that stays inside its buffer, where ASan sees none.
  target_compile_definitions(backup_standard_settings INTERFACE _GLIBCXX_ASSERTIONS)
endif()
if(BACKUP_BUILD_FUZZERS AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BACKUP_BUILD_FUZZERS needs Clang (libFuzzer)")
endif()
