# What the tests, benchmarks and fuzz targets take from the test-only
# packages of tools/install-deps.sh, each found one way, here, as a target:
#   qw::spng qw::libpng qw::zlib qw::libdeflate qw::lodepng   native only
#   qw::stb                                    both builds (header-only)
#   GTest::gtest_main, GTest::gtest            native only
# Included only with QW_BUILD_TESTS: ./run.sh must find none of them.
find_package(PkgConfig REQUIRED)

# stb_image is header-only (its pkg-config file would link Debian's
# libstb as well); Debian's headers serve the cross build too. Only their
# own folder, not /usr/include: the cross compiler must keep its own C
# library headers.
find_path(QW_STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(qw::stb INTERFACE IMPORTED GLOBAL)
set_target_properties(qw::stb PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${QW_STB_INCLUDE_DIR}")

if(NOT WIN32)
  pkg_check_modules(QW_SPNG REQUIRED IMPORTED_TARGET GLOBAL spng)
  pkg_check_modules(QW_LIBPNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
  pkg_check_modules(QW_ZLIB REQUIRED IMPORTED_TARGET GLOBAL zlib)
  pkg_check_modules(QW_LIBDEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)
  add_library(qw::spng ALIAS PkgConfig::QW_SPNG)
  add_library(qw::libpng ALIAS PkgConfig::QW_LIBPNG)
  add_library(qw::zlib ALIAS PkgConfig::QW_ZLIB)
  add_library(qw::libdeflate ALIAS PkgConfig::QW_LIBDEFLATE)

  # Debian's lodepng has no pkg-config file.
  find_path(QW_LODEPNG_INCLUDE_DIR lodepng.h REQUIRED)
  find_library(QW_LODEPNG_LIBRARY lodepng REQUIRED)
  add_library(qw::lodepng INTERFACE IMPORTED GLOBAL)
  set_target_properties(qw::lodepng PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${QW_LODEPNG_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${QW_LODEPNG_LIBRARY}")

  find_package(GTest REQUIRED)
endif()
