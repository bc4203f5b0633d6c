# Compiler settings shared by every target of the project.
add_library(rfmeas_warnings INTERFACE)
target_compile_options(rfmeas_warnings INTERFACE
  $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor>
  $<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:-Wall -Wextra -Wpedantic -Wstrict-prototypes>)
if(RFMEAS_WERROR)
  target_compile_options(rfmeas_warnings INTERFACE $<$<C_COMPILER_ID:GNU,Clang>:-Werror>)
endif()

# 64-bit file offsets, inode numbers and directory positions on 32-bit
# targets too: without them readdir and stat fail with EOVERFLOW there.
add_compile_definitions(_FILE_OFFSET_BITS=64)

# The exception boundary of the C exports (common/include/rfmeas/boundary.h),
# header-only and internal to every product library.
add_library(rfmeas_boundary INTERFACE)
target_include_directories(rfmeas_boundary INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/common/include>)

# Never -ffast-math: the library's numerics rely on IEEE NaN and infinity.
if(RFMEAS_SANITIZE)
  # float-cast-overflow is not part of "undefined" with GCC: a double out of
  # an integer's range converted to it is undefined behaviour all the same.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
if(RFMEAS_FUZZ)
  # Everything a fuzz build compiles carries the fuzzer's coverage counters
  # and the sanitizers, so the targets can link the library objects as they are.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "RFMEAS_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(RFMEAS_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# add_rfmeas_test(<name> SOURCES <files...> LIBS <targets...>)
# One test executable per module; each test case becomes its own CTest entry.
function(add_rfmeas_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} rfmeas_warnings GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# Each shared library gets its version, SONAME and hidden internals.
function(rfmeas_shared_library target)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    # An installed library finds the others of the project beside it.
    INSTALL_RPATH "$ORIGIN")
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Calls between a library's own exports bind inside the library, so a
    # host that loads two libraries exporting the same name gets the right one.
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
    # clang leaves the sanitizer runtimes of a fuzz build to the executable.
    if(NOT RFMEAS_FUZZ)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()

# rfmeas_add_library(<name> [PUBLIC_DEPS <targets...>] [PRIVATE_DEPS <libs...>] [KIT <static target>])
# One product library from the folder it is called in: src/**/*.cpp compiled once
# into <name>_objects (reachable by the unit tests, internals included) and
# linked into the shared library <name>, which exports only what the public
# headers include/<name>/*.h declare with <NAME>_API. KIT is a static library
# linked in privately, with its symbols kept out of the dynamic symbol table.
function(rfmeas_add_library name)
  cmake_parse_arguments(L "" "KIT" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  string(TOUPPER ${name} upper)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/src/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/include/${name}/*.h)

  add_library(${name}_objects OBJECT ${sources})
  target_include_directories(${name}_objects PUBLIC
    $<BUILD_INTERFACE:${dir}/include> $<BUILD_INTERFACE:${dir}/src>)
  target_compile_definitions(${name}_objects PUBLIC ${upper}_BUILDING_LIBRARY)
  target_link_libraries(${name}_objects PUBLIC ${L_PUBLIC_DEPS} ${L_PRIVATE_DEPS} ${L_KIT}
    PRIVATE rfmeas_warnings rfmeas_boundary)

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  add_library(rfmeas::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${dir}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  if(L_KIT)
    target_link_libraries(${name} PRIVATE $<BUILD_INTERFACE:${L_KIT}>)
    # Keep the kit's symbols (and the standard-library templates it
    # instantiates) out of the dynamic symbol table.
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  endif()
  rfmeas_shared_library(${name})
  set_property(TARGET ${name} PROPERTY RFMEAS_PUBLIC_HEADERS ${headers})
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${name})
endfunction()

# rfmeas_add_module_tests(<name> [LIBS <targets...>])
# Each tests/**/<module>_test.cpp of the folder becomes the executable
# <name>_<module>_test, linked against <name>_objects.
function(rfmeas_add_module_tests name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  if(NOT RFMEAS_TESTS)
    return()
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  # Tests under umockdev/ run inside umockdev-wrapper and are registered apart.
  list(FILTER tests EXCLUDE REGEX "/umockdev/")
  foreach(test_source ${tests})
    get_filename_component(test_name ${test_source} NAME_WE)
    add_rfmeas_test(${name}_${test_name} SOURCES ${test_source} LIBS ${name}_objects ${T_LIBS} LABELS ${name})
  endforeach()
endfunction()
