# Compiler settings shared by every target of the project.
add_library(rfmeas_warnings INTERFACE)
target_compile_options(rfmeas_warnings INTERFACE
  $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor>
  $<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:-Wall -Wextra -Wpedantic -Wstrict-prototypes>)
if(RFMEAS_WERROR)
  target_compile_options(rfmeas_warnings INTERFACE $<$<C_COMPILER_ID:GNU,Clang>:-Werror>)
endif()

# Never -ffast-math: the library's numerics rely on IEEE NaN and infinity.
if(RFMEAS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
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
    VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Calls between a library's own exports bind inside the library, so a
    # host that loads two libraries exporting the same name gets the right one.
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
  endif()
endfunction()
