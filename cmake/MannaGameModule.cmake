# manna_add_game_module(NAME SOURCES src...
#                       [CONTENT_DIR dir] [CODE_FOLDER Code] [STAGE_DIR dir]
#                       [PACKAGE name VERSION v KEY private-key-file [OUT dir]
#                        [SEQUENCE n] [EXPIRY when] [PUBLISH] [REPLACE]]
#                       [DEPENDS file-or-target...])
#
# Builds the game-logic module NAME against Manna::manna as a shared library
# whose file is named as the package expects, NAME.dll; stages CONTENT_DIR
# (a content folder with its package.json) with the module as
# <CODE_FOLDER>/NAME.dll into STAGE_DIR (default
# ${CMAKE_CURRENT_BINARY_DIR}/NAME-content); and,
# when PACKAGE, VERSION and KEY are given, packs that folder with manna into
# OUT (default ${CMAKE_CURRENT_BINARY_DIR}/packages), ready for `manna serve`
# or a CDN. Without CONTENT_DIR the content folder holds the module alone, in
# one bundle "code" addressed by file name. Target NAME_package (built by
# default) does the staging and packing; MANNA_EXECUTABLE names the manna tool.
# DEPENDS adds what the packing waits for (a key made during the build).
# SEQUENCE and EXPIRY are pack's --sequence and --expiry (defaults: the next
# sequence, 365d). A rebuild whose content is unchanged leaves the packed
# version as it is (no new sequence); changed content under the same VERSION
# is refused unless REPLACE (a development loop). The version is staged
# unless PUBLISH, which makes it current after publish's checks.
#
# The packed asset's address is the file name (NAME.dll) when the content
# folder's bundle says "address": "name"; that is the name to list in the
# settings' code.logicAssemblies and code.mainLogicAssembly.

function(manna_add_game_module name)
  cmake_parse_arguments(ARG "PUBLISH;REPLACE"
                        "CONTENT_DIR;CODE_FOLDER;STAGE_DIR;PACKAGE;VERSION;KEY;OUT;SEQUENCE;EXPIRY"
                        "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "manna_add_game_module(${name}): SOURCES is required")
  endif()
  if(NOT ARG_CODE_FOLDER)
    set(ARG_CODE_FOLDER Code)
  endif()
  if(NOT ARG_OUT)
    set(ARG_OUT ${CMAKE_CURRENT_BINARY_DIR}/packages)
  endif()

  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Manna::manna)
  target_compile_features(${name} PRIVATE cxx_std_20)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dll")

  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${name}-content)
  if(ARG_STAGE_DIR)
    set(stage ${ARG_STAGE_DIR})
  endif()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}-package.stamp)
  set(commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage})
  set(depends ${name} ${ARG_DEPENDS})
  if(ARG_CONTENT_DIR)
    get_filename_component(content ${ARG_CONTENT_DIR} ABSOLUTE)
    file(GLOB_RECURSE content_files CONFIGURE_DEPENDS ${content}/*)
    list(APPEND depends ${content_files})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_directory ${content} ${stage})
  else()
    set(layout ${CMAKE_CURRENT_BINARY_DIR}/${name}-package.json)
    file(WRITE ${layout} "{\"bundles\": [{\"name\": \"code\", \"include\": [\"${ARG_CODE_FOLDER}/*\"], "
                         "\"kind\": \"bytes\", \"address\": \"name\"}]}\n")
    list(APPEND depends ${layout})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${layout} ${stage}/package.json)
  endif()
  list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}>
       ${stage}/${ARG_CODE_FOLDER}/${name}.dll)
  if(ARG_PACKAGE OR ARG_VERSION OR ARG_KEY)
    if(NOT ARG_PACKAGE OR NOT ARG_VERSION OR NOT ARG_KEY)
      message(FATAL_ERROR "manna_add_game_module(${name}): PACKAGE, VERSION and KEY go together")
    endif()
    if(NOT MANNA_EXECUTABLE)
      message(FATAL_ERROR "manna_add_game_module(${name}): MANNA_EXECUTABLE is not set")
    endif()
    set(pack_options)
    if(ARG_SEQUENCE)
      list(APPEND pack_options --sequence ${ARG_SEQUENCE})
    endif()
    if(ARG_EXPIRY)
      list(APPEND pack_options --expiry ${ARG_EXPIRY})
    endif()
    if(ARG_PUBLISH)
      list(APPEND pack_options --publish)
    endif()
    if(ARG_REPLACE)
      list(APPEND pack_options --replace)
    endif()
    list(APPEND commands COMMAND ${MANNA_EXECUTABLE} pack ${stage} --package ${ARG_PACKAGE}
         --version ${ARG_VERSION} --key ${ARG_KEY} --out ${ARG_OUT} ${pack_options})
    if(TARGET ${MANNA_EXECUTABLE})
      list(APPEND depends ${MANNA_EXECUTABLE})
    endif()
  endif()
  add_custom_command(OUTPUT ${stamp}
    ${commands}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${depends}
    COMMENT "Staging and packing the game-logic module ${name}"
    VERBATIM)
  add_custom_target(${name}_package ALL DEPENDS ${stamp})
endfunction()
