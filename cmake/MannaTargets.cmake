# Helpers shared by every subsystem's CMakeLists.

set(MANNA_ALL_LIBRARIES "" CACHE INTERNAL "subsystem libraries linked into libmanna")
set(MANNA_EXTERNAL_LIBRARIES "" CACHE INTERNAL "outside libraries the subsystems use")

function(manna_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(MANNA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC's flow-based diagnostics misfire at -O2/-O3 inside libstdc++'s string
    # concatenation and aggregate initialisers; they stay warnings, not errors,
    # so an optimised build with warnings as errors still builds.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=maybe-uninitialized)
    endif()
  endif()
endfunction()

# manna_soname(VAR TARGET): the name an imported library target's file is
# opened by at run time, its soname ("libcurl.so.4" for libcurl.so.4.8.0), for
# the libraries the shell opens with dlopen instead of linking.
function(manna_soname var target)
  get_target_property(location ${target} LOCATION)
  get_filename_component(real "${location}" REALPATH)
  get_filename_component(name "${real}" NAME)
  string(REGEX REPLACE "(\\.so\\.[0-9]+).*$" "\\1" soname "${name}")
  set(${var} "${soname}" PARENT_SCOPE)
endfunction()

# manna_subsystem(NAME [SOURCES ...] DEPENDS manna_x ... EXTERNAL lib ...)
# Without SOURCES, every .cpp of the folder is compiled.
# A static library named manna_<NAME>, whose headers are included as
# "platform/engine/Engine.h", "boot/ProcedureLaunch.h" and so on. DEPENDS names
# other subsystems, EXTERNAL outside libraries (which libmanna re-exports).
function(manna_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;EXTERNAL" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_SOURCES)  # a folder whose sources have not landed yet
    set(ARG_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
    file(WRITE ${ARG_SOURCES} "")
  endif()
  add_library(manna_${name} STATIC ${ARG_SOURCES})
  target_include_directories(manna_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(manna_${name} PUBLIC ${ARG_DEPENDS} ${ARG_EXTERNAL})
  manna_warnings(manna_${name})
  set(MANNA_ALL_LIBRARIES ${MANNA_ALL_LIBRARIES} manna_${name} CACHE INTERNAL "")
  set(MANNA_EXTERNAL_LIBRARIES ${MANNA_EXTERNAL_LIBRARIES} ${ARG_EXTERNAL} CACHE INTERNAL "")
endfunction()

# manna_test(NAME SOURCES ... DEPENDS ...)
# One GoogleTest program; every test runs in its own process, so the shell's
# process-wide state (static facades, Inst singletons) starts fresh.
function(manna_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} manna_test_support GTest::gtest_main GTest::gmock)
  manna_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
endfunction()

# Tests that start the embedded JVM under AddressSanitizer must leave SIGSEGV to
# the JVM, which uses it for its own checks; its own allocations are not ours.
set(MANNA_JVM_TEST_ENV
  "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:use_sigaltstack=0")
