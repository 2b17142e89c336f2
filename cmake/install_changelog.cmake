# Run at install time: writes the Debian changelog, whose entry names the
# package's maintainer, compressed as Debian asks (gzip -9n: no time stamp, so
# a rebuild is byte-identical). Given RUZUDA_CHANGELOG_IN, RUZUDA_STAGED,
# RUZUDA_GZIP (empty: left uncompressed) and RUZUDA_DOC_DIR.
include(${CMAKE_CURRENT_LIST_DIR}/package_maintainer.cmake)
configure_file(${RUZUDA_CHANGELOG_IN} ${RUZUDA_STAGED}/changelog @ONLY)
set(changelog ${RUZUDA_STAGED}/changelog)
if(RUZUDA_GZIP)
  execute_process(COMMAND ${RUZUDA_GZIP} -9nf ${changelog} COMMAND_ERROR_IS_FATAL ANY)
  set(changelog ${changelog}.gz)
endif()
file(INSTALL ${changelog} DESTINATION ${CMAKE_INSTALL_PREFIX}/${RUZUDA_DOC_DIR})
