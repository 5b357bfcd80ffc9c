# What every test program needs, natively and in a cross build alike:
#  - yp_provide_gtest(): GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main. Natively
#    the installed package; in a cross build GoogleTest is built from Debian's source for the target
#    and linked statically.
#  - add_test(NAME x COMMAND <executable target>) runs the program under CMAKE_CROSSCOMPILING_EMULATOR
#    (the toolchain sets it: wine for win32), so a test program needs nothing of its own for that.
#  - yp_path_for_tests(<var> <path>): a path as the test programs see it (a wine Z: path under wine).
#  - yp_target_file_for_tests(<var> <target>): the file a target builds, as the test programs see it.

set(YP_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source built in cross builds")

function(yp_provide_gtest)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest REQUIRED)
    return()
  endif()
  if(TARGET GTest::gtest)
    return()
  endif()
  if(NOT EXISTS "${YP_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest source not found at ${YP_GTEST_SOURCE_DIR} (Debian package googletest)")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_SHARED_LIBS OFF)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)  # matters for MSVC only
  add_subdirectory("${YP_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  if(MINGW)
    include(CheckCXXSourceCompiles)
    check_cxx_source_compiles("#include <mutex>\nint main() { std::mutex m; m.lock(); }" YP_HAVE_STD_MUTEX)
    if(NOT YP_HAVE_STD_MUTEX)
      # MinGW's win32 thread model (which keeps winpthread out of the plug-in) has no std::mutex before
      # GCC 13, and GoogleTest's Notification is made of one: its users all get a replacement.
      target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
      target_compile_options(gtest PUBLIC
        "SHELL:-include \"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gtest-win32-notification.h\"")
    endif()
  endif()
endfunction()

# Under wine every Unix path is reachable through drive Z:.
function(yp_path_for_tests var path)
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Windows" AND CMAKE_CROSSCOMPILING_EMULATOR)
    string(REPLACE "/" "\\" path "${path}")
    set(path "Z:${path}")
  endif()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

function(yp_target_file_for_tests var target)
  if(NOT CMAKE_CROSSCOMPILING)
    set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  # A generator expression cannot be rewritten, so the target must name its folder and file itself.
  foreach(property RUNTIME_OUTPUT_DIRECTORY PREFIX OUTPUT_NAME SUFFIX)
    get_target_property(${property} ${target} ${property})
    if(${property} MATCHES "-NOTFOUND$" OR ${property} MATCHES "\\$<")
      message(FATAL_ERROR "yp_target_file_for_tests: ${target} needs a plain ${property}")
    endif()
  endforeach()
  yp_path_for_tests(path "${RUNTIME_OUTPUT_DIRECTORY}/${PREFIX}${OUTPUT_NAME}${SUFFIX}")
  set(${var} "${path}" PARENT_SCOPE)
endfunction()
