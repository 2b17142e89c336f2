# Where `cmake --install` puts ruzuda, and the packages `cpack` makes of that
# tree: a .deb and a .tar.gz, and for Windows a ZIP; besides them the source
# archive. Everything about installing and packaging is kept in this one file;
# the version is the one of project().
include(GNUInstallDirs)

# The sample files every package carries, for a first run on something real.
set(RUZUDA_SAMPLE_FILES examples/VELM01.DAT examples/QUON01.DAT examples/VELM@MRK.DAT)

option(RUZUDA_INSTALL_STRIP "Strip the program when it is installed" ON)
if(RUZUDA_INSTALL_STRIP)
  # The same as `cmake --install --strip`, so that a plain install does not
  # carry the debugging information of the RelWithDebInfo build.
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()

if(WIN32)
  # One folder to unpack anywhere: the program, a README for Windows users in
  # English and in Japanese and the license as text files with CR LF line ends
  # (git keeps them with LF), the manual for Windows as a web page in both
  # languages, and the sample files to try it on.
  set(staged ${CMAKE_CURRENT_BINARY_DIR}/packaging)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/README.txt ${staged}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  # The Japanese README is kept in UTF-8 with a byte-order mark, which the copy
  # keeps: Notepad of every Windows 10 and 11 opens it right whatever the
  # system's code page, where Shift_JIS would read right only on a Japanese
  # Windows.
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/README.ja.txt ${staged}/README.ja.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${staged}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

  # groff-base, which man needs too, is enough: the page is made from the
  # terminal rendering.
  find_program(RUZUDA_GROFF groff)
  if(NOT RUZUDA_GROFF)
    message(FATAL_ERROR "The Windows ZIP carries the manual as a web page, made with groff "
                        "(Debian: groff-base); none was found.")
  endif()
  # The manual for Windows (its Windows parts, -rwindows=1), in English and in
  # Japanese.
  set(man_html ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/manual_html.cmake)
  foreach(language en ja)
    if(language STREQUAL "en")
      set(man_page ${CMAKE_CURRENT_SOURCE_DIR}/doc/ruzuda.1)
      set(html ${staged}/ruzuda.html)
    else()
      set(man_page ${CMAKE_CURRENT_SOURCE_DIR}/doc/${language}/ruzuda.1)
      set(html ${staged}/ruzuda.${language}.html)
    endif()
    add_custom_command(
      OUTPUT ${html}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${RUZUDA_GROFF} -DPAGE=${man_page} -DLANGUAGE=${language}
              -DOUTPUT=${html} -P ${man_html}
      DEPENDS ${man_page} ${man_html}
      VERBATIM)
    list(APPEND manual_pages ${html})
  endforeach()
  add_custom_target(manual_html ALL DEPENDS ${manual_pages})

  install(TARGETS ruzuda RUNTIME DESTINATION .)
  install(FILES ${staged}/README.txt ${staged}/README.ja.txt ${staged}/LICENSE.txt ${manual_pages}
          DESTINATION .)
  install(FILES ${RUZUDA_SAMPLE_FILES} DESTINATION examples)
else()
  install(TARGETS ruzuda RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(doc_dir ${CMAKE_INSTALL_DOCDIR})
  set(staged ${CMAKE_CURRENT_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${staged})

  # Debian wants the manual page and the documentation of more than a few
  # kilobytes compressed at the highest level and without a time stamp
  # (gzip -n), so that a rebuild is byte-identical; man reads the compressed
  # page as well.
  find_program(RUZUDA_GZIP gzip)
  # The manual page in English, and in Japanese where man looks for it under a
  # Japanese locale (man -L ja ruzuda).
  set(man_page ${CMAKE_CURRENT_SOURCE_DIR}/doc/ruzuda.1)
  set(man_page_ja ${CMAKE_CURRENT_SOURCE_DIR}/doc/ja/ruzuda.1)
  # The READMEs and what they leave to doc/at-the-shell.md: every diagnostic,
  # result code and unusual case a user of the installed program may meet.
  set(readme ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
  set(readme_ja ${CMAKE_CURRENT_SOURCE_DIR}/README.ja.md)
  set(at_the_shell ${CMAKE_CURRENT_SOURCE_DIR}/doc/at-the-shell.md)
  if(RUZUDA_GZIP)
    set(compressed ${staged}/ruzuda.1.gz ${staged}/ja/ruzuda.1.gz ${staged}/README.md.gz
                   ${staged}/README.ja.md.gz ${staged}/at-the-shell.md.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E copy ${man_page} ${readme} ${readme_ja} ${at_the_shell} ${staged}
      COMMAND ${CMAKE_COMMAND} -E copy ${man_page_ja} ${staged}/ja/ruzuda.1
      COMMAND ${RUZUDA_GZIP} -9nf ${staged}/ruzuda.1 ${staged}/ja/ruzuda.1 ${staged}/README.md
              ${staged}/README.ja.md ${staged}/at-the-shell.md
      DEPENDS ${man_page} ${man_page_ja} ${readme} ${readme_ja} ${at_the_shell}
      VERBATIM)
    add_custom_target(compressed_docs ALL DEPENDS ${compressed})
    install(FILES ${staged}/ruzuda.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${staged}/ja/ruzuda.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
    install(FILES ${staged}/README.md.gz ${staged}/README.ja.md.gz ${staged}/at-the-shell.md.gz
            DESTINATION ${doc_dir})
  else()
    install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${man_page_ja} DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
    install(FILES ${readme} ${readme_ja} ${at_the_shell} DESTINATION ${doc_dir})
  endif()
  # The changelog's entry names the package's maintainer, who is known only
  # when the package is made.
  install(CODE "
    set(RUZUDA_CHANGELOG_IN [[${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.in]])
    set(RUZUDA_STAGED [[${staged}]])
    set(RUZUDA_GZIP [[${RUZUDA_GZIP}]])
    set(RUZUDA_DOC_DIR [[${doc_dir}]])
    include([[${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_changelog.cmake]])")

  # The license in the machine-readable copyright format that Debian asks for,
  # built from LICENSE: each line indented by one space, an empty line as " .".
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE license_text)
  string(STRIP "${license_text}" license_text)
  string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REGEX REPLACE "\n" "\n " license_text " ${license_text}")
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright.in ${staged}/copyright @ONLY)

  install(FILES ${staged}/copyright DESTINATION ${doc_dir})
  install(FILES examples/convert_samples.sh ${RUZUDA_SAMPLE_FILES} DESTINATION ${doc_dir}/examples)

  # Files of the .deb alone, beside the installed tree (cmake/cpack_project_config.cmake).
  set(CPACK_RUZUDA_DEB_TREE ${staged}/deb)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/lintian-overrides
                 ${CPACK_RUZUDA_DEB_TREE}/share/lintian/overrides/ruzuda COPYONLY)
endif()

set(CPACK_PACKAGE_NAME ruzuda)
set(CPACK_PACKAGE_VENDOR "The ruzuda maintainers")
# The .deb's maintainer is settled when it is made (cmake/package_maintainer.cmake).
set(CPACK_PACKAGE_CONTACT "The ruzuda maintainers")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack_project_config.cmake)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
# The extended description of the .deb, one paragraph; CPack indents it.
set(CPACK_PACKAGE_DESCRIPTION
    "ruzuda converts a personal contact list between the data files of two
Japanese list-keeping programs: the VELM file (binary, fixed 768-byte
records) and the QUON file (text, one contact per CR LF line of quoted,
comma-terminated fields). Dates, telephone numbers and classification marks
are rewritten on the way; the order of the /A and /P options sets the
direction. Console texts are Shift_JIS and shown in the terminal's own
character set; options answer its two questions for use in scripts.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The binary archives are named for the system and the processor they run on,
# as ruzuda-1.0-linux-x86_64.tar.gz and ruzuda-1.0-windows-x86_64.zip; the
# .deb keeps Debian's own name.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
if(WIN32)
  set(CPACK_SYSTEM_NAME windows-${processor})
  set(CPACK_GENERATOR ZIP)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" system)
  set(CPACK_SYSTEM_NAME ${system}-${processor})
  set(CPACK_GENERATOR DEB TGZ)
endif()
# The source archive (cpack --preset source): ruzuda-1.0.tar.gz, the source
# tree in a folder ruzuda-1.0, without the Git data, the build folders and
# what Python leaves behind.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/\\.git$" "/\\.git/" "/build/" "/build-[^/]*/" "/__pycache__/")
include(CPack)
