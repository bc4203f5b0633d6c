# Test framework and helpers for running built programs, natively or through
# the cross build's emulator.

if(CMAKE_CROSSCOMPILING)
  # The host's prebuilt GoogleTest cannot link into target programs: build it
  # for the target from Debian's source package.
  set(RFMEAS_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree built for the target")
  if(NOT EXISTS ${RFMEAS_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "cross-built tests need GoogleTest's source (Debian's googletest) in ${RFMEAS_GTEST_SOURCE_DIR}")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${RFMEAS_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    # Third-party code: GCC's false alarms in it are not ours to fix.
    target_compile_options(${lib} PRIVATE -w)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(WARNING "cross build without CMAKE_CROSSCOMPILING_EMULATOR: the tests build but cannot run here")
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# The emulator as one shell word sequence ("" in a native build), for tests
# that start programs from a shell, installed ones among them.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " RFMEAS_EMULATOR_SHELL)

# rfmeas_test_runner(<target> <out_var>)
# Sets <out_var> to a path that runs <target> from a shell: the program itself
# in a native build, a generated wrapper that starts it under the emulator in a
# cross build (CTest adds the emulator only when a test's command is a target).
function(rfmeas_test_runner target out_var)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(wrapper ${PROJECT_BINARY_DIR}/test-runners/${target})
    set(words "")
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(APPEND words " '${word}'")
    endforeach()
    file(GENERATE OUTPUT ${wrapper}
      CONTENT "#!/bin/sh\nexec${words} '$<TARGET_FILE:${target}>' \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(${out_var} ${wrapper} PARENT_SCOPE)
  else()
    set(${out_var} $<TARGET_FILE:${target}> PARENT_SCOPE)
  endif()
endfunction()
