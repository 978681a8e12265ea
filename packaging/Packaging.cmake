# What `cmake --install` puts in place and what CPack packs: the program,
# the settings example, the administrator's guide, the licence and the
# third-party notices, the quick start and a short README.txt of each
# system's own and, on Windows, the Task Scheduler task.
#
#   Windows: everything in one folder:  backup-<version>-windows-x64.zip
#   Linux:   bin/ and share/doc/backup/:  backup-<version>-linux-x86_64.tar.gz
#
# The text files end their lines in CR LF, as Windows Notepad before Windows
# 10 1809 needs them and as the settings reader does. The guide is
# doc/administrators-guide.md as it is, named .txt so that a double click
# opens it in Notepad.
if(NOT PROJECT_VERSION_PATCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "project(VERSION) must have three parts, such as 1.2.3")
endif()

if(WIN32)
  set(BACKUP_INSTALL_BINDIR .)
  set(BACKUP_INSTALL_DOCDIR .)
else()
  include(GNUInstallDirs)
  set(BACKUP_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(BACKUP_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/backup)
endif()

if(TARGET backup)
  install(TARGETS backup RUNTIME DESTINATION ${BACKUP_INSTALL_BINDIR})
endif()
if(TARGET backup-check)
  install(TARGETS backup-check RUNTIME DESTINATION ${BACKUP_INSTALL_BINDIR})
endif()

set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)

# Writes `content` to `path` unless the file already holds it, so that a
# configure run leaves the files' times alone.
function(backup_write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

function(backup_crlf_text input output)
  string(REPLACE "\r\n" "\n" text "${input}")
  string(REPLACE "\n" "\r\n" text "${text}")
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

# Copies the text file `input` to `output` with CR LF line ends.
function(backup_crlf_file input output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  file(READ ${input} text)
  backup_crlf_text("${text}" text)
  backup_write_if_changed(${output} "${text}")
endfunction()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${packaging_dir}/backup-task.xml.in)

backup_crlf_file(${packaging_dir}/settings.txt.example ${packaging_out}/settings.txt.example)
backup_crlf_file(${PROJECT_SOURCE_DIR}/doc/administrators-guide.md
                 ${packaging_out}/administrators-guide.txt)
backup_crlf_file(${PROJECT_SOURCE_DIR}/doc/quick-start.md ${packaging_out}/quick-start.txt)
backup_crlf_file(${PROJECT_SOURCE_DIR}/LICENSE ${packaging_out}/LICENSE.txt)
backup_crlf_file(${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
                 ${packaging_out}/THIRD-PARTY-NOTICES.txt)

install(FILES ${packaging_out}/settings.txt.example ${packaging_out}/administrators-guide.txt
              ${packaging_out}/quick-start.txt ${packaging_out}/LICENSE.txt ${packaging_out}/THIRD-PARTY-NOTICES.txt
        DESTINATION ${BACKUP_INSTALL_DOCDIR})

if(WIN32)
  # What each file of the package is and how to check its checksum, at the
  # top of the archive; configured with the version for its file names.
  configure_file(${packaging_dir}/README.txt.in ${packaging_out}/README.lf.txt @ONLY)
  backup_crlf_file(${packaging_out}/README.lf.txt ${packaging_out}/README.txt)
  install(FILES ${packaging_out}/README.txt DESTINATION ${BACKUP_INSTALL_DOCDIR})
else()
  # The Linux package's own README, at its top: the paths under /mnt and
  # what the program needs there.
  configure_file(${packaging_dir}/README-linux.txt.in ${packaging_out}/README.lf.txt @ONLY)
  backup_crlf_file(${packaging_out}/README.lf.txt ${packaging_out}/README.txt)
  install(FILES ${packaging_out}/README.txt DESTINATION .)
endif()

if(WIN32)
  # Task Scheduler's own files are UTF-16 (little-endian, with a byte-order
  # mark), the one form that schtasks /Create /XML is known to take; the
  # template is ASCII, turned into that by iconv with a UTF-8 byte-order
  # mark put before it.
  find_program(BACKUP_ICONV_PROGRAM iconv)
  if(NOT BACKUP_ICONV_PROGRAM)
    message(WARNING "iconv not found: the Task Scheduler task is left out of the package")
  else()
    configure_file(${packaging_dir}/backup-task.xml.in ${packaging_out}/backup-task.utf8.xml @ONLY)
    file(READ ${packaging_out}/backup-task.utf8.xml task)
    backup_crlf_text("${task}" task)
    string(ASCII 239 187 191 utf8_bom)
    backup_write_if_changed(${packaging_out}/backup-task.utf8.xml "${utf8_bom}${task}")
    execute_process(COMMAND ${BACKUP_ICONV_PROGRAM} -f UTF-8 -t UTF-16LE
                    INPUT_FILE ${packaging_out}/backup-task.utf8.xml
                    OUTPUT_FILE ${packaging_out}/backup-task.xml
                    RESULT_VARIABLE iconv_status)
    if(NOT iconv_status EQUAL 0)
      message(FATAL_ERROR "iconv could not write ${packaging_out}/backup-task.xml")
    endif()
    install(FILES ${packaging_out}/backup-task.xml DESTINATION ${BACKUP_INSTALL_DOCDIR})
  endif()
endif()

# One archive per system, named by the project's version.
set(CPACK_PACKAGE_NAME backup)
set(CPACK_PACKAGE_VENDOR "backup")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Unattended backup of one SQL Server database")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
  # Unpacked where the program is to stay, with no folder of the archive's
  # own in between.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
