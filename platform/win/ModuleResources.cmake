# Module resources: lookup by (type, id) of what k3_embed_resources() compiled
# into a binary. Static and hidden, so each binary (module or executable)
# carries its own copy and sees only its own table.
if(NOT TARGET k3platform_resources)
  add_library(k3platform_resources STATIC ${CMAKE_CURRENT_LIST_DIR}/ModuleResources.cpp)
  # Both spellings work: "ModuleResources.h" and "win/ModuleResources.h".
  target_include_directories(k3platform_resources PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
  set_target_properties(k3platform_resources PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(k3platform_resources PUBLIC ${CMAKE_DL_LIBS})
  k3_warnings(k3platform_resources)
endif()
