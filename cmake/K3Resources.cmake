# k3_embed_resources(<target> [MANIFEST <file>])
#
# Embeds the module's resources into <target>: a C++ source holding every
# file's bytes and a table of (type, id) -> bytes is generated at build time
# and compiled into the target, which then finds them with
# FindModuleResource() (platform/win/ModuleResources.h). The manifest
# (default plugin/resources/resources.cmake) sets
#   K3_RESOURCE_ENTRIES        <type> <id> <file> triples, files relative to it
#                              or absolute (files made at build time)
#   K3_RESOURCE_STRING_TABLES  files of "<id> <text>" lines, one "STR" each
#   K3_RESOURCE_GENERATOR_TARGETS  targets that make the generated files
# and may use K3_RESOURCE_BUILD_DIR (the top build folder) to name them.
# File bytes go in through the assembler's .incbin, so large pictures cost
# neither the generator nor the compiler any time.
# Each binary that calls this gets its own copy; nothing is shared between
# binaries, as with resources compiled into a Windows module. Call it on the
# final binary (the module or an executable), not on a static library, whose
# unreferenced registration object the linker could drop.
#
# The same file is the generator: run with -P it writes the source.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# ---- shared: read the manifest into a flat list of (type id path) ----------
function(_k3_resource_entries manifest out_entries out_tables out_generators)
  get_filename_component(dir "${manifest}" DIRECTORY)
  set(K3_RESOURCE_ENTRIES "")
  set(K3_RESOURCE_STRING_TABLES "")
  set(K3_RESOURCE_GENERATOR_TARGETS "")
  include("${manifest}")
  list(LENGTH K3_RESOURCE_ENTRIES n)
  math(EXPR rem "${n} % 3")
  if(NOT rem EQUAL 0)
    message(FATAL_ERROR "${manifest}: K3_RESOURCE_ENTRIES must be <type> <id> <file> triples")
  endif()
  set(entries "")
  set(seen "")
  set(i 0)
  while(i LESS n)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET K3_RESOURCE_ENTRIES ${i} type)
    list(GET K3_RESOURCE_ENTRIES ${j} id)
    list(GET K3_RESOURCE_ENTRIES ${k} file)
    if(NOT type MATCHES "^[A-Za-z0-9_#?]+$" OR NOT id MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${manifest}: bad resource entry '${type} ${id} ${file}'")
    endif()
    string(TOUPPER "${type}" utype)
    if("${utype}/${id}" IN_LIST seen)
      message(FATAL_ERROR "${manifest}: resource ${type} ${id} listed twice")
    endif()
    list(APPEND seen "${utype}/${id}")
    if(IS_ABSOLUTE "${file}")
      list(APPEND entries "${type}" "${id}" "${file}")
    else()
      list(APPEND entries "${type}" "${id}" "${dir}/${file}")
    endif()
    math(EXPR i "${i} + 3")
  endwhile()
  set(tables "")
  foreach(t IN LISTS K3_RESOURCE_STRING_TABLES)
    list(APPEND tables "${dir}/${t}")
  endforeach()
  set(${out_entries} "${entries}" PARENT_SCOPE)
  set(${out_tables} "${tables}" PARENT_SCOPE)
  set(${out_generators} "${K3_RESOURCE_GENERATOR_TARGETS}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED K3_EMBED_OUTPUT)
  # ---- generator (build time) ------------------------------------------------
  _k3_resource_entries("${K3_EMBED_MANIFEST}" entries tables generators)

  set(arrays "")
  set(incbins "")
  set(externs "")
  string(MAKE_C_IDENTIFIER "k3res_${K3_EMBED_TAG}" prefix)
  set(rows "")
  set(count 0)
  set(seen_ids "")

  # CMake's regular expressions know no {n}: spell out a line of 16 bytes.
  string(REPEAT "0x[0-9a-fA-F][0-9a-fA-F]," 16 _k3_sixteen_bytes)

  # bytes_hex -> C array named kData<count>; a NUL follows the data (not
  # counted in the size) so that text resources can be read as C strings.
  macro(_k3_emit type id hex)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(${_k3_sixteen_bytes})" "\\1\n    " bytes "${bytes}")
    string(APPEND arrays "alignas(8) const unsigned char kData${count}[] = {\n    ${bytes}0x00};\n")
    string(APPEND rows "    {\"${type}\", ${id}, kData${count}, ${size}},\n")
    math(EXPR count "${count} + 1")
  endmacro()

  list(LENGTH entries n)
  set(i 0)
  while(i LESS n)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET entries ${i} type)
    list(GET entries ${j} id)
    list(GET entries ${k} path)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "resource ${type} ${id}: ${path} not found")
    endif()
    # The file's hash goes into the assembler text, so a compiler cache that
    # hashes the source sees a changed file as a changed source.
    file(SIZE "${path}" size)
    file(SHA256 "${path}" sha)
    if(path MATCHES "[\\\"\n]")
      message(FATAL_ERROR "resource ${type} ${id}: the path ${path} holds a quote or backslash")
    endif()
    set(sym "${prefix}_${count}")
    string(APPEND externs "extern \"C\" const unsigned char ${sym}[] __attribute__((visibility(\"hidden\")));\n")
    string(APPEND incbins "    \".globl ${sym}\\n.hidden ${sym}\\n.balign 8\\n${sym}:\\n\"\n")
    string(APPEND incbins "    \".incbin \\\"${path}\\\" /* ${size} bytes, sha256 ${sha} */\\n.byte 0\\n\"\n")
    string(APPEND rows "    {\"${type}\", ${id}, ${sym}, ${size}},\n")
    math(EXPR count "${count} + 1")
    math(EXPR i "${i} + 3")
  endwhile()

  # String tables: walk the lines by hand; a CMake list would split texts at
  # semicolons.
  foreach(table IN LISTS tables)
    file(READ "${table}" content)
    string(REPLACE "\r" "" content "${content}")
    while(NOT content STREQUAL "")
      string(FIND "${content}" "\n" nl)
      if(nl EQUAL -1)
        set(line "${content}")
        set(content "")
      else()
        string(SUBSTRING "${content}" 0 ${nl} line)
        math(EXPR next "${nl} + 1")
        string(SUBSTRING "${content}" ${next} -1 content)
      endif()
      if(line STREQUAL "" OR line MATCHES "^#")
        continue()
      endif()
      string(FIND "${line}" " " sp)
      if(sp LESS 1)
        message(FATAL_ERROR "${table}: bad line '${line}' (want '<id> <text>')")
      endif()
      string(SUBSTRING "${line}" 0 ${sp} id)
      math(EXPR after "${sp} + 1")
      string(SUBSTRING "${line}" ${after} -1 text)
      if(NOT id MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${table}: bad string id '${id}'")
      endif()
      if(id IN_LIST seen_ids)
        message(FATAL_ERROR "${table}: string ${id} listed twice")
      endif()
      list(APPEND seen_ids "${id}")
      string(HEX "${text}" hex)
      _k3_emit("STR" "${id}" "${hex}")
    endwhile()
  endforeach()

  if(count EQUAL 0)
    set(table_expr "nullptr, 0")
  else()
    set(table_expr "kTable, ${count}")
    set(rows "const k3::EmbeddedResource kTable[] = {\n${rows}};\n")
  endif()

  set(text "// Generated by k3_embed_resources from ${K3_EMBED_MANIFEST}; do not edit.\n")
  string(APPEND text "#include \"ModuleResources.h\"\n\n")
  if(NOT incbins STREQUAL "")
    # Each file with a NUL after it, as for the strings below.
    string(APPEND text "asm(\".pushsection .rodata\\n\"\n${incbins}    \".popsection\\n\");\n\n${externs}\n")
  endif()
  string(APPEND text "namespace {\n\n")
  string(APPEND text "${arrays}\n${rows}\n")
  string(APPEND text "// Registers this binary's table during its static initialisation.\n")
  string(APPEND text "const k3::ModuleResourceTable kRegistration(${table_expr});\n\n} // namespace\n")

  # Write beside and rename, so an interrupted build leaves no half source.
  file(WRITE "${K3_EMBED_OUTPUT}.tmp" "${text}")
  file(RENAME "${K3_EMBED_OUTPUT}.tmp" "${K3_EMBED_OUTPUT}")
  return()
endif()

# ---- configure time --------------------------------------------------------
set(_K3_RESOURCES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
get_filename_component(_K3_RESOURCES_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

function(k3_embed_resources target)
  cmake_parse_arguments(ARG "" "MANIFEST" "" ${ARGN})
  if(NOT ARG_MANIFEST)
    set(ARG_MANIFEST "${_K3_RESOURCES_ROOT}/plugin/resources/resources.cmake")
  endif()
  set(K3_RESOURCE_BUILD_DIR "${CMAKE_BINARY_DIR}")
  _k3_resource_entries("${ARG_MANIFEST}" entries tables generators)

  set(deps "${ARG_MANIFEST}" "${_K3_RESOURCES_SCRIPT}" ${tables})
  list(LENGTH entries n)
  set(i 2)
  while(i LESS n)
    list(GET entries ${i} path)
    list(APPEND deps "${path}")
    math(EXPR i "${i} + 3")
  endwhile()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DK3_EMBED_MANIFEST=${ARG_MANIFEST}" "-DK3_EMBED_OUTPUT=${out}"
            "-DK3_EMBED_TAG=${target}" "-DK3_RESOURCE_BUILD_DIR=${CMAKE_BINARY_DIR}"
            -P "${_K3_RESOURCES_SCRIPT}"
    DEPENDS ${deps}
    COMMENT "Embedding resources into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
  if(generators)
    add_dependencies(${target} ${generators})
  endif()
  if(NOT TARGET k3platform_resources)
    include("${_K3_RESOURCES_ROOT}/platform/win/ModuleResources.cmake")
  endif()
  target_link_libraries(${target} PRIVATE k3platform_resources)
endfunction()
