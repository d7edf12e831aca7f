# korvane_add_test(<unit> SOURCES <files...> LIBS <targets...>)
#
# Builds tst_<unit> from the given sources and registers it with ctest. Every test runs on the
# offscreen platform with a UTF-8 C locale, so no display is needed and file names keep every
# character.
function(korvane_add_test unit)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    set(target tst_${unit})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE korvane_common korvane_testsupport Qt6::Test ${ARG_LIBS})
    add_test(NAME ${target} COMMAND ${target})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${target} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;${ARG_ENV}")
endfunction()
