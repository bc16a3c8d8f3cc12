# Installation and packages: a Debian package of the Linux program, a zip of the Windows one.
# tools/package.sh builds both programs and runs cpack on each build.
# It builds what the packages hold itself; cpack would otherwise build every target first, the
# tests of a build that only made its program included.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
if(WIN32)
  # The zip holds the program and its notes side by side in one folder.
  set(program_dir .)
  set(doc_dir .)
else()
  set(program_dir bin)
  set(doc_dir share/doc/kolvex)
endif()
install(TARGETS kolvex RUNTIME DESTINATION ${program_dir})
install(FILES README.md docs/ANLEITUNG.md DESTINATION ${doc_dir})
if(WIN32)
  # The Debian package says the same in its copyright file.
  install(FILES LICENSE DESTINATION ${doc_dir})
endif()
if(NOT WIN32)
  # The manual page and the changelog, compressed as Debian keeps them (-n: no name or time
  # inside, so the same source gives the same bytes).
  set(manpage ${CMAKE_BINARY_DIR}/kolvex.1.gz)
  set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
  foreach(pair "docs/kolvex.1|${manpage}" "packaging/deb/changelog|${changelog}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 packed)
    add_custom_command(OUTPUT ${packed}
      COMMAND sh -c "gzip -9nc '${CMAKE_SOURCE_DIR}/${source}' > '${packed}'"
      DEPENDS ${CMAKE_SOURCE_DIR}/${source} VERBATIM)
  endforeach()
  add_custom_target(manpage ALL DEPENDS ${manpage} ${changelog})
  install(FILES ${manpage} DESTINATION share/man/man1)
  # What a Debian system expects beside every package's notes.
  install(FILES ${changelog} packaging/deb/copyright DESTINATION ${doc_dir})
endif()

set(CPACK_PACKAGE_NAME kolvex)
set(CPACK_PACKAGE_VENDOR "Kolvex-Werkstatt")
set(CPACK_PACKAGE_CONTACT "Kolvex-Werkstatt <kontakt@kolvex.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kolvex.example")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps one text file encrypted under a password")
set(CPACK_PACKAGE_DESCRIPTION "A small console program that talks German. It encrypts a plain text
file in place, decrypts it again, or opens it in an editor and stores the
edits encrypted.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Kolvex-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # dpkg-shlibdeps declares the libraries the program links: zlib, libdeflate and the C and C++ runtimes.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
