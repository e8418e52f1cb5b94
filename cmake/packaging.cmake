# What ships for the target this build is packed as (PRIMES_PACK_AS),
# written to dist/ by `cpack`: for Linux a tarball laid out like an install
# prefix and a Debian package, for Windows a .zip. CPack stages and names
# them; GNU tar, dpkg-deb and zip pack them (packaging/), so that neither
# the builder's user, umask, clock nor time zone reaches their bytes.

if(NOT PRIMES_RELEASE_NAME)
  message(FATAL_ERROR "PRIMES_PACK_AS is set, but not PRIMES_RELEASE_NAME: "
    "the release build sets both from the file targets")
endif()
# What ships is what the tests ran: stripped by the linker, not by CPack.
if(NOT PRIMES_STRIP)
  message(FATAL_ERROR "PRIMES_PACK_AS is set, but not PRIMES_STRIP: a release is stripped")
endif()

# Files only a package carries; a plain `cmake --install` leaves them out.
install(FILES README.md LICENSE DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL)

if(NOT WIN32)
  # Debian wants its documents compressed, and reproducibly: gzip -n leaves
  # out the name and time.
  find_program(PRIMES_GZIP gzip REQUIRED)
  configure_file(changelog changelog COPYONLY)
  foreach(file primes.1 changelog)
    add_custom_command(OUTPUT ${file}.gz
      COMMAND ${PRIMES_GZIP} -9nkf ${file}
      DEPENDS ${PROJECT_BINARY_DIR}/${file}
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS primes.1.gz changelog.gz)

  install(FILES ${PROJECT_BINARY_DIR}/primes.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME primes COMPONENT deb EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME primes)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PRIMES_RELEASE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write the fifty primes from 3 to 233")
set(CPACK_PACKAGE_DESCRIPTION [[
primes writes the fifty prime numbers from 3 to 233 to standard output, one
decimal number per line, and exits. It finds them by plain trial division.
It reads nothing: arguments, standard input and the environment are
ignored, so every run writes the same fifty lines. A failed write is
reported on standard error and ends it with exit status 1.

The program is linked statically against musl, so it needs no other
package.]])
set(CPACK_PACKAGE_FILE_NAME primes-${PROJECT_VERSION}-${PRIMES_RELEASE_NAME})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PRIMES_PACK_AS})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-options.cmake)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
configure_file(packaging/cpack-options.cmake.in cpack-options.cmake @ONLY)
include(CPack)
