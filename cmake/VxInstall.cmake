# What `cmake --install` ships: the driver and its two modules in one folder
# (the driver finds them beside itself), the platform library they link, the
# host tool, the host headers under one include folder, the strings file, and
# a pkg-config file and a CMake package config for hosts. Installed binaries
# find each other through $ORIGIN-relative run paths only.
include(CMakePackageConfigHelpers)

set(VX_PKGCONFIG_INSTALLDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(VX_CMAKE_INSTALLDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vxdb_ado)

# Run paths from one installed folder to another, relative to $ORIGIN.
function(vx_origin_path var from to)
  file(RELATIVE_PATH relative /${from} /${to})
  if(relative STREQUAL "")
    set(${var} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${var} "$ORIGIN/${relative}" PARENT_SCOPE)
  endif()
endfunction()
vx_origin_path(module_rpath ${VX_MODULE_INSTALLDIR} ${CMAKE_INSTALL_LIBDIR})
vx_origin_path(tool_rpath ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
set_target_properties(vxdb_ado querybuilder vxlogger PROPERTIES INSTALL_RPATH "${module_rpath}")
set_target_properties(vxdb PROPERTIES INSTALL_RPATH "${tool_rpath}")
set_target_properties(vxplatform PROPERTIES INSTALL_RPATH "")

install(TARGETS vxplatform EXPORT vxdb_adoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${VX_INSTALL_INCLUDEDIR})
install(TARGETS vxdb_ado querybuilder vxlogger LIBRARY DESTINATION ${VX_MODULE_INSTALLDIR})
install(TARGETS vxdb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/src/ado/vxdb_ado.strings DESTINATION ${CMAKE_INSTALL_DATADIR}/vxdb)

# The host headers keep their subfolders (vxdb_shared/, com/, win32/) under
# one include folder, so that one -I reaches all of them.
foreach(header ${VX_HOST_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  if(EXISTS ${CMAKE_SOURCE_DIR}/include/${header})
    set(source ${CMAKE_SOURCE_DIR}/include/${header})
  else()
    set(source ${CMAKE_SOURCE_DIR}/platform/${header})
  endif()
  install(FILES ${source} DESTINATION ${VX_INSTALL_INCLUDEDIR}/${folder})
endforeach()

# pkg-config: paths relative to the .pc file, so an installed tree may move.
set(VX_DL_FLAG "")
if(CMAKE_DL_LIBS)
  set(VX_DL_FLAG "-l${CMAKE_DL_LIBS}")
endif()
file(RELATIVE_PATH pc_to_prefix /${VX_PKGCONFIG_INSTALLDIR} /)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/vxdb_ado.pc.in ${CMAKE_BINARY_DIR}/vxdb_ado.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/vxdb_ado.pc DESTINATION ${VX_PKGCONFIG_INSTALLDIR})

install(EXPORT vxdb_adoTargets NAMESPACE vxdb_ado:: DESTINATION ${VX_CMAKE_INSTALLDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/vxdb_adoConfig.cmake.in
  ${CMAKE_BINARY_DIR}/vxdb_adoConfig.cmake INSTALL_DESTINATION ${VX_CMAKE_INSTALLDIR}
  PATH_VARS VX_MODULE_INSTALLDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/vxdb_adoConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/vxdb_adoConfig.cmake ${CMAKE_BINARY_DIR}/vxdb_adoConfigVersion.cmake
  DESTINATION ${VX_CMAKE_INSTALLDIR})
