# Imported targets for the Debian -dev libraries the engine links. The package names that
# provide them are listed in scripts/debian-packages.txt.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(TN_LEPT REQUIRED IMPORTED_TARGET GLOBAL lept)
add_library(tn::leptonica ALIAS PkgConfig::TN_LEPT)
