# The release archive: `cmake --build --preset win32 --target package` gives
# Lumbra-<version>-win32.zip (and its .sha256) in the build tree, holding
#   Lumbra.exe   the launcher
#   Lumbra.txt   the user guide: UTF-8 with a byte-order mark, CR LF
#   Lumbra.ini   an example settings file: ASCII (a subset of code page 932), CR LF
#
# The archive is reproducible: every entry carries one fixed time, entries are
# stored in a fixed order with fixed permissions, and nothing in it names the
# build folder, so two builds of the same sources in two folders give the same
# bytes.
if(NOT WIN32 OR LUMBRA_HELPERS_ONLY)
  return()
endif()

# docs/ holds the texts with LF line ends, for editing; the shipped copies get
# the line ends (and, for the guide, the byte-order mark) that Windows users'
# editors expect. Notepad reads a UTF-8 file with a byte-order mark as UTF-8
# on every Windows version, whatever the system's code page, so the guide's
# Japanese quotes and its English read right everywhere. The settings file
# gets no byte-order mark: the launcher reads it through the system's ANSI
# profile routines, where a mark would become part of the first line and hide
# the section [Initialize].
set(lumbra_release_dir ${CMAKE_BINARY_DIR}/release)
string(ASCII 239 187 191 lumbra_utf8_bom)

# Copies a text of docs/ for Windows: @PROJECT_VERSION@ and the like filled
# in, CR LF line ends, `prefix` in front.
function(lumbra_windows_text source destination prefix)
  file(READ ${source} content)
  string(CONFIGURE "${content}" content @ONLY)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${destination} "${prefix}${content}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

lumbra_windows_text(${CMAKE_SOURCE_DIR}/docs/guide.txt ${lumbra_release_dir}/Lumbra.txt "${lumbra_utf8_bom}")
lumbra_windows_text(${CMAKE_SOURCE_DIR}/docs/Lumbra.ini ${lumbra_release_dir}/Lumbra.ini "")

install(TARGETS Lumbra RUNTIME DESTINATION . COMPONENT release
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${lumbra_release_dir}/Lumbra.txt ${lumbra_release_dir}/Lumbra.ini DESTINATION . COMPONENT release
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The one time that every entry of the archive carries: SOURCE_DATE_EPOCH
# from the environment of the configure step when it is set, else a fixed
# date, 2024-06-01 00:00:00 UTC. CPack's zip writer takes the entries' time
# from SOURCE_DATE_EPOCH in its own environment, and their MS-DOS time field
# in local time, so the packaging run gets both the time and the time zone
# UTC from the file below, whatever the shell that builds has.
set(lumbra_release_epoch 1717200000)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(lumbra_release_epoch $ENV{SOURCE_DATE_EPOCH})
endif()
file(WRITE ${CMAKE_BINARY_DIR}/CPackLumbraTimes.cmake
  "# Written by cmake/packaging.cmake: the time of every entry of the release archive.\n"
  "set(ENV{SOURCE_DATE_EPOCH} ${lumbra_release_epoch})\n"
  "set(ENV{TZ} UTC0)\n")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_SYSTEM_NAME win32)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL_IN_ONE_PACKAGE ON)
set(CPACK_COMPONENTS_ALL release)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackLumbraTimes.cmake)
include(CPack)
