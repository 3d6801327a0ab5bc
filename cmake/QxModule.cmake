# qx_unity(<target>)
# With QX_UNITY the target's sources compile in batches of QX_UNITY_BATCH
# files: most of a test file's compile time goes into the same gtest and Qt
# headers, which a batch parses once.
function(qx_unity target)
    if(QX_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QX_UNITY_BATCH})
    endif()
endfunction()

# qx_module(<name> [DEPS <targets>...])
# A static library qx_<name> made of every .cpp in src/<name>/ (with its
# headers and the Qt Designer forms beside them).
function(qx_module name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.ui")
    if(NOT sources MATCHES "\\.cpp")
        # A module whose sources have not landed yet still links.
        set(stub "${CMAKE_CURRENT_BINARY_DIR}/qx_${name}_empty.cpp")
        file(WRITE "${stub}" "namespace qx { void qx_${name}_module_anchor() {} }\n")
        list(APPEND sources "${stub}")
    endif()
    add_library(qx_${name} STATIC ${sources})
    target_link_libraries(qx_${name} PUBLIC qx_common ${ARG_DEPS})
endfunction()

# qx_module_tests(<module> [DEPS <targets>...] [COST <n>])
# One test executable per module, made of tests/<module>/*_test.cpp; each test
# is registered with CTest as "<module>.<Suite>.<Name>". A COST makes a
# parallel ctest without timing history start the module's tests first.
function(qx_module_tests module)
    cmake_parse_arguments(ARG "OWN_MAIN;NO_UNITY" "COST" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.cpp")
    if(NOT sources)
        return()
    endif()
    add_executable(qx_${module}_tests ${sources})
    target_link_libraries(qx_${module}_tests PRIVATE qx_test_support ${ARG_DEPS})
    if(TARGET qx_${module})
        target_link_libraries(qx_${module}_tests PRIVATE qx_${module})
    endif()
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(qx_${module}_tests PRIVATE qx_test_main)
    endif()
    if(NOT ARG_NO_UNITY)
        qx_unity(qx_${module}_tests)
    endif()
    set(properties TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(ARG_COST)
        list(APPEND properties COST ${ARG_COST})
    endif()
    gtest_discover_tests(qx_${module}_tests
        TEST_PREFIX "${module}."
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()
