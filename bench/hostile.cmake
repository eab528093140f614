# qp-read-hostile: reads one input of make-hostile-inputs.py the way the
# application does (the vCard reader, a folder's display path), for timing.
# The vCard reader needs QtCore alone: its one source is built in here.
find_package(Qt6 6.4 QUIET COMPONENTS Core)
if(Qt6Core_FOUND)
    add_executable(qp-read-hostile ${CMAKE_CURRENT_SOURCE_DIR}/hostile/ReadHostile.cpp
                                   ${PROJECT_SOURCE_DIR}/app/compose/VCardReader.cpp)
    target_include_directories(qp-read-hostile PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(qp-read-hostile PRIVATE quillpost_core Qt6::Core)
endif()
