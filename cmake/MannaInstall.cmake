# The installable SDK. `cmake --install <build> --prefix P` gives:
#   P/lib/libmanna.so               the shell
#   P/lib/libmanna-http-server.so   the package server's HTTP side, opened by PackageServer
#   P/include/manna/...             its public headers ("platform/engine/Component.h", ...)
#   P/bin/manna                     the tool
#   P/share/manna/builtin/          the built-in resources (the default engine.resourcesFolder)
#   P/share/manna/manna-host.jar    the reference native host (the default host.classPath)
#   P/lib/cmake/Manna/              find_package(Manna CONFIG) and manna_add_game_module
# The shell finds the share/ files beside the library it runs from
# (platform/core/InstallPaths.h), so an installed prefix may be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(manna PROPERTIES INSTALL_RPATH_USE_LINK_PATH TRUE)
set_target_properties(manna_cli PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}" INSTALL_RPATH_USE_LINK_PATH TRUE)
install(TARGETS manna LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Beside libmanna, where PackageServer looks for its HTTP side.
install(TARGETS manna_http_server LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS manna_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/manna
  FILES_MATCHING PATTERN "*.h"
  PATTERN "app" EXCLUDE
  PATTERN "shell" EXCLUDE)
install(FILES ${CMAKE_BINARY_DIR}/generated/platform/core/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/manna/platform/core)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/content/builtin/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/manna/builtin)
install(FILES ${MANNA_HOST_JAR} DESTINATION ${CMAKE_INSTALL_DATADIR}/manna)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Manna)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/MannaConfig.cmake.in
  ${CMAKE_BINARY_DIR}/MannaConfig.cmake
  INSTALL_DESTINATION ${config_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR
            CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/MannaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/MannaConfig.cmake ${CMAKE_BINARY_DIR}/MannaConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/MannaGameModule.cmake
  DESTINATION ${config_dir})
