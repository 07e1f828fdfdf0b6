# One library per folder: every .cpp (.h, .ui, .qrc) of the folder (and its subfolders named in SUBDIRS) is part of it.
# karvelo_library(<name> [SUBDIRS dir...] [QT Core Widgets ...] [LINKS lib...])
function(karvelo_library name)
    cmake_parse_arguments(ARG "" "" "SUBDIRS;QT;LINKS" ${ARGN})
    set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.ui
                 ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    foreach(dir IN LISTS ARG_SUBDIRS)
        list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h
                             ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.qrc)
    endforeach()
    file(GLOB sources CONFIGURE_DEPENDS ${patterns})
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    foreach(component IN LISTS ARG_QT)
        target_link_libraries(${name} PUBLIC Qt6::${component})
    endforeach()
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# One test executable per layer: every .cpp of the folder, GoogleTest, a Qt application made by the
# shared test main (offscreen), discovered by CTest with the given label.
# karvelo_test(<name> LABEL <label> LINKS lib...)
function(karvelo_test name)
    cmake_parse_arguments(ARG "" "LABEL" "LINKS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE test_main ${ARG_LINKS} GTest::gtest GTest::gmock Qt6::Test)
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60)
endfunction()
