# `make package`: the Debian package palnor-limiter_<version>_amd64.deb, made by CPack from the
# install rules (cmake/Install.cmake) with /usr as the prefix. Its version is the project's.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${PALNOR_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Zel")
set(CPACK_PACKAGE_CONTACT "${PALNOR_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo peak limiter plug-in (LV2, VST3) with tube saturation")
set(CPACK_PACKAGE_DESCRIPTION
"Palnor Limiter is a stereo peak limiter with a tube-style saturation stage, an
output level meter and an EBU R128 loudness meter (momentary, short-term,
integrated, loudness range). Its True Peak switch holds the peaks between the
samples at the ceiling too. It comes as an LV2 and a VST3 plug-in, as the
standalone application palnor-limiter for JACK or ALSA, and as the command-line
program palnor, which measures loudness and renders files through the same
engine, with factory presets shared by all of them.")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://palnor.example/")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
set(CPACK_THREADS 0)          # xz on every core
# Files 0644 and folders 0755 whatever the builder's umask, as Debian policy has them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The libraries the binaries link, with their versions, from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the binaries open at run time and dpkg-shlibdeps cannot see: the framework loads Xlib and
# its extensions for any window (the plug-in's editor, the Standalone) and JACK for the
# Standalone with dlopen; the editor draws with DejaVu Sans where no other sans font is set up.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxrender1, libjack-jackd2-0 | libjack0, fonts-dejavu-core")

include(CPack)
