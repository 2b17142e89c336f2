# Read by cpack as it makes each package: the .deb names its maintainer.
include(${CMAKE_CURRENT_LIST_DIR}/package_maintainer.cmake)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RUZUDA_PACKAGE_MAINTAINER}")
