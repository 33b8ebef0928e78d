# cmake -DSOURCES=<measure/src> -P CheckLayers.cmake
# The folders of the measurement library in their order, lowest first: a file includes headers of
# its own folder and of the folders before it, never of a folder after it or beside it. So the
# acquisition code stands below the drawing and the windows, and no two folders lean on each other.
cmake_minimum_required(VERSION 3.25)
set(order
  core       # library-wide state, settings' values, log, the flags an export sets while it runs
  hw         # the plate, its driver and ports, ORVOBOX.INI, the scan-speed measure
  acq        # the acquisition, its results and storage, the computations
  draw       # pressure images, colours, legends, output to files and the clipboard
  dialogs    # the library's dialogs, and the acquisition code's view of them (AcqEnv)
  "analysis|tool"  # the analysis windows; the measuring tool (neither includes the other)
  exports)   # the C interface's bodies

set(rank 0)
set(known)
foreach(level IN LISTS order)
  string(REPLACE "|" ";" folders "${level}")
  foreach(folder IN LISTS folders)
    set(rank_${folder} ${rank})
    list(APPEND known ${folder})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCES} ${SOURCES}/*)
set(faults)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${SOURCES}/${folder})
    continue()
  endif()
  if(NOT folder IN_LIST known)
    list(APPEND faults "${folder}/ has no place in the order of CheckLayers.cmake")
    continue()
  endif()
  file(GLOB_RECURSE files ${SOURCES}/${folder}/*.h ${SOURCES}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[A-Za-z0-9_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([A-Za-z0-9_]+)/.*" "\\1" target "${line}")
      if(target STREQUAL folder OR NOT target IN_LIST known)
        continue()
      endif()
      if(NOT rank_${target} LESS rank_${folder})
        file(RELATIVE_PATH name ${SOURCES} ${file})
        string(STRIP "${line}" line)
        list(APPEND faults "${name}: ${line} (${target}/ is not below ${folder}/)")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the order of the measurement library's folders:\n  ${text}")
endif()
message(STATUS "measure/src: every include goes to the same folder or one below")
