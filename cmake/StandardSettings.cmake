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
