# cmake -DBUILD_DIR=<build folder> -P CheckForms.cmake
# Fails when a generated form header (ui_*.h) is one that Ninja does not know it makes: then an
# edit of the form regenerates the header without rebuilding what includes it in the same build.
# That happens when a form is included by another path than its path from the folder of its
# library (see app/CMakeLists.txt).
file(GLOB_RECURSE headers RELATIVE ${BUILD_DIR} ${BUILD_DIR}/ui_*.h)
list(FILTER headers INCLUDE REGEX "_autogen/include")
file(READ ${BUILD_DIR}/build.ninja ninja)
set(unknown)
foreach(header IN LISTS headers)
  string(FIND "${ninja}" " ${header}" at)
  if(at EQUAL -1)
    list(APPEND unknown ${header})
  endif()
endforeach()
if(unknown)
  list(JOIN unknown "\n  " text)
  message(FATAL_ERROR "Form headers the build does not know it makes (include them by their path "
                      "from their library's folder):\n  ${text}")
endif()
list(LENGTH headers count)
message(STATUS "${count} form headers, each known to the build")
