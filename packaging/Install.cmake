# What `cmake --install` puts where, and the Debian package CPack builds from
# it (`cpack -G DEB` in the build directory). Included by the top CMakeLists.

include(GNUInstallDirs)

# Debian's directory permissions, whatever the umask of the one who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Manual pages and changelogs go compressed, as man and Debian expect; -n keeps
# the time stamp out, so the same source gives the same bytes.
find_program(SALVOR_GZIP gzip REQUIRED)
set(SALVOR_COMPRESSED "")
foreach(pair "docs/salvor.1|salvor.1.gz" "packaging/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${compressed}
    COMMAND ${SALVOR_GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${CMAKE_CURRENT_BINARY_DIR}/${compressed}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND SALVOR_COMPRESSED ${CMAKE_CURRENT_BINARY_DIR}/${compressed})
endforeach()
add_custom_target(salvor_compressed_docs ALL DEPENDS ${SALVOR_COMPRESSED})

install(TARGETS salvor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/salvor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/search-twin.md packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES completion/salvor DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_PACKAGE_NAME salvor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rescue files from a lost FAT16 or FAT32 partition")
set(CPACK_PACKAGE_DESCRIPTION
    "Salvor finds the directories of a FAT16 or FAT32 partition whose partition
table entry or boot sector is lost or damaged while its file allocation
table still lies on the disk, and copies the files back out under their
long names.

It reads a disk, a block device or a raw image made with ddrescue (with its
mapfile), never writes to it, locates the FAT file systems on it, writes a
search log of every directory found, and restores chosen directories or
whole trees into the current directory.")
set(SALVOR_PACKAGE_MAINTAINER "Salvor developers <salvor@localhost.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${SALVOR_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The completion file is only read where bash-completion loads it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
