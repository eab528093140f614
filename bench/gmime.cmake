# gmime-parse: the same parsing work as `qp-corpus mime`, done by GMime 3, so the
# two can be compared side by side (bench/mime-vs-gmime.sh).
pkg_check_modules(QP_GMIME IMPORTED_TARGET gmime-3.0)
if(QP_GMIME_FOUND)
    add_executable(gmime-parse ${CMAKE_CURRENT_SOURCE_DIR}/gmime-parse.c)
    target_link_libraries(gmime-parse PRIVATE PkgConfig::QP_GMIME)
endif()
