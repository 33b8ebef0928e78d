# cmake -DLIBRARY=<libOrvoBox.so> -DNM=<nm> -DHEADERS=<measure/exports> -P CheckExports.cmake
# Fails unless the library's defined dynamic symbols are exactly the functions declared OV_EXPORT
# in the interface's headers: an internal symbol that leaves the library, or an export that went
# missing, is named.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed: ${err}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  # "<value> <type> <name>": a lower-case type is a local symbol that no other object can bind to
  # (the sanitized build lists the typeinfo its checks use so), except "u", a unique global one.
  if(NOT line MATCHES "[ \t]([A-Zu])[ \t]+([^ \t]+)$")
    continue()
  endif()
  list(APPEND exported ${CMAKE_MATCH_2})
endforeach()

file(GLOB_RECURSE headers ${HEADERS}/*.h)
set(declared)
foreach(header IN LISTS headers)
  file(READ ${header} text)
  # The macro's own definition is not a declaration.
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "OV_EXPORT[^;{(]*\\(" declarations "${text}")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*\\($" name "${declaration}")
    string(REGEX REPLACE "[ \t\r\n]*\\($" "" name "${name}")
    list(APPEND declared ${name})
  endforeach()
endforeach()

list(REMOVE_DUPLICATES exported)
list(REMOVE_DUPLICATES declared)
list(LENGTH declared count)
if(count EQUAL 0)
  message(FATAL_ERROR "no OV_EXPORT declaration found under ${HEADERS}")
endif()
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
if(extra OR missing)
  list(JOIN extra "\n  " extraText)
  list(JOIN missing "\n  " missingText)
  message(FATAL_ERROR "${LIBRARY} does not export exactly its C interface.\n"
                      "Exported but not declared OV_EXPORT:\n  ${extraText}\n"
                      "Declared but not exported:\n  ${missingText}")
endif()
message(STATUS "${count} functions exported, all of them the C interface's")
