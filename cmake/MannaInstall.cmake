# The installable SDK. `cmake --install <build> --prefix P` gives:
#   P/lib/libmanna.so.X.Y[.Z]       the shell (soname libmanna.so.X.Y: 0.x breaks at the minor)
#   P/lib/libmanna-http-server.so   the package server's HTTP side, opened by PackageServer
#   P/include/manna/...             its public headers, included as "manna/platform/engine/Component.h"
#   P/bin/manna                     the tool; it links no game logic
#   P/share/manna/builtin/          the built-in resources (the default engine.resourcesFolder)
#   P/share/manna/manna-host.jar    the reference native host (the default host.classPath)
#   P/share/manna/sample/           what `manna run` and `manna quiz` default to: the sample
#                                   settings, update data, packed package, staged content and
#                                   public key (app/SampleFiles.h)
#   P/lib/cmake/Manna/              find_package(Manna CONFIG): exported targets and
#                                   manna_add_game_module
# The shell and the tool find the share/ files beside the library or the
# executable they run from, so an installed prefix may be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The public headers under one prefix, as installed; the build tree's module
# code includes them the same way.
set(MANNA_SDK_INCLUDE ${CMAKE_BINARY_DIR}/sdk/include)
file(GLOB_RECURSE manna_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/sdk/headers.stamp
  COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR}/src -DGENERATED=${CMAKE_BINARY_DIR}/generated
          -DOUT=${MANNA_SDK_INCLUDE} -P ${PROJECT_SOURCE_DIR}/cmake/SdkHeaders.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/sdk/headers.stamp
  DEPENDS ${manna_public_headers} ${PROJECT_SOURCE_DIR}/cmake/SdkHeaders.cmake
          ${CMAKE_BINARY_DIR}/generated/platform/core/Version.h
  COMMENT "Copying the SDK's public headers under manna/"
  VERBATIM)
add_custom_target(manna_sdk_headers ALL DEPENDS ${CMAKE_BINARY_DIR}/sdk/headers.stamp)
add_dependencies(manna manna_sdk_headers)

set_target_properties(manna PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
  INSTALL_RPATH_USE_LINK_PATH TRUE)
set_target_properties(manna_cli PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}" INSTALL_RPATH_USE_LINK_PATH TRUE)
install(TARGETS manna EXPORT MannaTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Beside libmanna, where PackageServer looks for its HTTP side.
install(TARGETS manna_http_server LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS manna_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${MANNA_SDK_INCLUDE}/manna DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/content/builtin/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/manna/builtin)
install(FILES ${MANNA_HOST_JAR} DESTINATION ${CMAKE_INSTALL_DATADIR}/manna)

# The sample, so that the installed tool's defaults work from any folder: the
# settings without the paths into the source tree, the packed versions, the
# staged content (editor simulation, the quiz's level table) and the public
# key, never the private one.
set(sample_share ${CMAKE_INSTALL_DATADIR}/manna/sample)
set(sample_settings ${CMAKE_BINARY_DIR}/sdk/sample/settings.json)
add_custom_command(OUTPUT ${sample_settings}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/content/settings.json -DOUT=${sample_settings}
          -P ${PROJECT_SOURCE_DIR}/cmake/SampleSettings.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/content/settings.json ${PROJECT_SOURCE_DIR}/cmake/SampleSettings.cmake
  COMMENT "Writing the installed sample's settings"
  VERBATIM)
add_custom_target(manna_sample_settings ALL DEPENDS ${sample_settings})
install(FILES ${sample_settings} ${PROJECT_SOURCE_DIR}/content/update-data.json
  ${PROJECT_SOURCE_DIR}/host/sample-remote-config.json
  DESTINATION ${sample_share})
install(DIRECTORY ${CMAKE_BINARY_DIR}/content/packages ${CMAKE_BINARY_DIR}/content/package
  DESTINATION ${sample_share})
install(FILES ${CMAKE_BINARY_DIR}/content/keys/package-signing.pub DESTINATION ${sample_share}/keys)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Manna)
install(EXPORT MannaTargets NAMESPACE Manna:: DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/MannaConfig.cmake.in
  ${CMAKE_BINARY_DIR}/MannaConfig.cmake
  INSTALL_DESTINATION ${config_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/MannaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/MannaConfig.cmake ${CMAKE_BINARY_DIR}/MannaConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/MannaGameModule.cmake
  DESTINATION ${config_dir})
