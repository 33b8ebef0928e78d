# Helpers shared by every folder.

# orvo_test(NAME SOURCES... LIBS ...): a GoogleTest program under CTest, run on Qt's
# offscreen platform with its own program folder.
function(orvo_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVO_TEST=1"
    WORKING_DIRECTORY ${ORVO_OUT})
endfunction()
