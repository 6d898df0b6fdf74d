# cmake -DMODULE=<K3.so> -DFROM=<its output folder> -DTO=<bundle> -P CopyModuleLibraries.cmake
#
# Copies into the bundle every shared library the module needs, directly or
# through another, that the build put into the module's own folder: a
# library added to the module later comes along without a change here.
# System libraries stay where the system has them.
cmake_minimum_required(VERSION 3.25)
foreach(var MODULE FROM TO)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CopyModuleLibraries: ${var} is not set")
  endif()
endforeach()
file(REAL_PATH "${FROM}" from)
# A library found only through DIRECTORIES is not searched for its own needs,
# so each round asks again for the libraries the last one found.
set(todo "${MODULE}")
set(found "")
while(todo)
  file(GET_RUNTIME_DEPENDENCIES
    LIBRARIES ${todo}
    DIRECTORIES "${from}"
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    POST_INCLUDE_REGEXES "^${from}/"
    POST_EXCLUDE_REGEXES ".*")
  if(unresolved)
    message(FATAL_ERROR "CopyModuleLibraries: ${MODULE} needs ${unresolved}, found neither in ${from} nor on the system")
  endif()
  set(todo "")
  foreach(library IN LISTS resolved)
    if(NOT library IN_LIST found)
      list(APPEND found "${library}")
      list(APPEND todo "${library}")
      get_filename_component(name "${library}" NAME)
      file(COPY_FILE "${library}" "${TO}/${name}" ONLY_IF_DIFFERENT)
    endif()
  endforeach()
endwhile()
