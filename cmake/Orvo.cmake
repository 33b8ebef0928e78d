# Helpers shared by every folder.

# orvo_tests_need(FOLDER TARGETS...): the tests of FOLDER (a folder of tests/, the label its tests
# carry) run what TARGETS build. Each folder has a target `tests-FOLDER` that builds everything its
# tests run, so that `scripts/test --only FOLDER` builds that and nothing else.
function(orvo_tests_need folder)
  if(NOT TARGET tests-${folder})
    add_custom_target(tests-${folder})
  endif()
  add_dependencies(tests-${folder} ${ARGN})
endfunction()

# orvo_test_folder(VAR): the label of the tests declared in the current folder: its first folder
# under tests/ (common, dbe, app, ...).
function(orvo_test_folder var)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" label "${folder}")
  set(${var} ${label} PARENT_SCOPE)
endfunction()

# orvo_test(NAME SOURCES... LIBS ...): a GoogleTest program under CTest, run on Qt's
# offscreen platform with its own program folder. Its tests carry the label of the code folder
# they test (the first folder under tests/: common, dbe, app, ...), so that `ctest -L dbe` runs
# one folder's tests. A test that is no GoogleTest program is added with orvo_add_test().
function(orvo_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  # The test's own code compiles at -O1 (a quarter faster to build, which CI on a small machine
  # needs); the libraries it tests keep the build's level.
  target_compile_options(${name} PRIVATE -O1)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  orvo_test_folder(label)
  orvo_tests_need(${label} ${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT}
               LABELS ${label}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    WORKING_DIRECTORY ${ORVO_OUT})
endfunction()

# orvo_add_test(NAME name COMMAND ... [WORKING_DIRECTORY dir] [NEEDS targets...]): a test that is
# no GoogleTest program (a script, a check run on a built file). It carries its folder's label like
# the tests of orvo_test(), and NEEDS names what it runs or reads that its folder's `tests-FOLDER`
# target must build (the targets of COMMAND's $<TARGET_FILE:...> included).
function(orvo_add_test)
  cmake_parse_arguments(T "" "NAME;WORKING_DIRECTORY" "COMMAND;NEEDS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvo_add_test(${T_NAME}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(T_WORKING_DIRECTORY)
    add_test(NAME ${T_NAME} COMMAND ${T_COMMAND} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  endif()
  orvo_test_folder(label)
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${label})
  if(T_NEEDS)
    orvo_tests_need(${label} ${T_NEEDS})
  endif()
endfunction()

# orvo_autogen_follows_sources(): the generated-code step of every target of the tree (AUTOMOC,
# AUTOUIC) runs again in the next build when the target's list of files has changed. That step
# only watches the files it read the last time, so a header or a form added beside them (a new
# class, a merge) would otherwise not be seen until one of those files changes: the build would
# fail ("undefined reference to vtable", a missing ui_*.h) until the target's _autogen folder is
# removed. Called once, at the end of the configuration (which a new file reruns, as the source
# lists are globbed with CONFIGURE_DEPENDS).
function(orvo_autogen_follows_sources)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(moc ${target} AUTOMOC)
      get_target_property(uic ${target} AUTOUIC)
      if(NOT moc AND NOT uic)
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(binary ${target} BINARY_DIR)
      get_target_property(autogen ${target} AUTOGEN_BUILD_DIR)
      if(NOT autogen)
        set(autogen ${binary}/${target}_autogen)
      endif()
      string(SHA1 key "${sources}")
      set(known ${binary}/CMakeFiles/${target}.dir/autogen_sources.sha1)
      set(before "")
      if(EXISTS ${known})
        file(READ ${known} before)
      endif()
      if(NOT before STREQUAL key)
        # Without its stamp the step is out of date: it runs and looks at every file again.
        file(REMOVE ${autogen}/timestamp)
        file(WRITE ${known} ${key})
      endif()
    endforeach()
  endwhile()
endfunction()
