# The system keyring is reached through libsecret (Secret Service over D-Bus).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(quillpost_core PUBLIC PkgConfig::LIBSECRET)
