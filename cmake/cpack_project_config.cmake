# Read by cpack as it makes each package: the .deb names its maintainer.
include(${CMAKE_CURRENT_LIST_DIR}/package_maintainer.cmake)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RUZUDA_PACKAGE_MAINTAINER}")
# The .deb alone carries its lintian overrides, which mean nothing elsewhere.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(APPEND CPACK_INSTALLED_DIRECTORIES "${CPACK_RUZUDA_DEB_TREE};usr")
endif()
