# k3_warnings(target): the warning set every target of ours builds with.
function(k3_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    # g++ 12 at -O3 reports std::string concatenations ("#" + to_string(n))
    # as overlapping copies (-Wrestrict, GCC bug 105329): false alarms that
    # would stop the release build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
  endif()
endfunction()
