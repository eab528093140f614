pkg_check_modules(QP_CURL REQUIRED IMPORTED_TARGET libcurl>=7.85)
target_link_libraries(quillpost_core PUBLIC PkgConfig::QP_CURL)
