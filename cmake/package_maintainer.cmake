# Who answers for a package of ruzuda, as RUZUDA_PACKAGE_MAINTAINER. The
# project has no mail address of its own, so whoever makes a package for others
# names themselves, the way Debian's tools are told: DEBEMAIL holds
# "Name <address>", or the address with the name in DEBFULLNAME. Without it
# the package names the maintainers with no address, which lintian refuses.
# Read when the package is made (cpack, cmake --install), not when configured.
set(RUZUDA_PACKAGE_MAINTAINER "The ruzuda maintainers")
if(NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if("$ENV{DEBEMAIL}" MATCHES "<")
    set(RUZUDA_PACKAGE_MAINTAINER "$ENV{DEBEMAIL}")
  elseif(NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(RUZUDA_PACKAGE_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(RUZUDA_PACKAGE_MAINTAINER "$ENV{DEBEMAIL}")
  endif()
endif()
