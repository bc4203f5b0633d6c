# Installs the four libraries with a CMake package and pkg-config files.
include(CMakePackageConfigHelpers)

install(TARGETS dsp specproc measlink sensorlink
  EXPORT rfmeasTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(RFMEAS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rfmeas)
install(EXPORT rfmeasTargets NAMESPACE rfmeas:: DESTINATION ${RFMEAS_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/rfmeasConfig.cmake.in
  ${PROJECT_BINARY_DIR}/rfmeasConfig.cmake INSTALL_DESTINATION ${RFMEAS_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rfmeasConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rfmeasConfig.cmake ${PROJECT_BINARY_DIR}/rfmeasConfigVersion.cmake
  DESTINATION ${RFMEAS_CMAKE_DIR})

# The .pc files locate the prefix from their own folder, so an installed tree
# can be moved (or installed with --prefix) and still be found.
file(RELATIVE_PATH PC_PREFIX_FROM_PCDIR /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
foreach(lib dsp specproc measlink sensorlink)
  set(PC_LIB ${lib})
  if(lib STREQUAL "specproc")
    set(PC_REQUIRES "Requires.private: rfmeas-dsp")
  else()
    set(PC_REQUIRES "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/rfmeas-lib.pc.in
    ${PROJECT_BINARY_DIR}/rfmeas-${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/rfmeas-${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
