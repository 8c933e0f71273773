# Install rules: the libraries, the staged headers under include/dravolin/, the CMake
# package (find_package(Dravolin [COMPONENTS pg]) -> Dravolin::dravolin, Dravolin::pg), one
# pkg-config file per library, and the command with the sample database beside it
# (share/dravolin/sample.db, where the command looks from bin/).
include(CMakePackageConfigHelpers)
set(DVL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Dravolin)
set(DVL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS dravolin EXPORT DravolinTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${DVL_STAGED_INCLUDE_DIR}/dravolin DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT DravolinTargets NAMESPACE Dravolin:: DESTINATION ${DVL_CMAKE_DIR})
if(TARGET dravolin_pg)
  install(TARGETS dravolin_pg EXPORT DravolinPgTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(EXPORT DravolinPgTargets NAMESPACE Dravolin:: DESTINATION ${DVL_CMAKE_DIR})
endif()

# What the package asks of the programs that use it: a static library brings its
# dependencies' libraries onto every link line (CMake package and pkg-config file alike).
# The pkg-config files find the prefix from their own place, so the tree can be moved.
file(RELATIVE_PATH DVL_PC_PREFIX_FROM_PCFILEDIR
  ${CMAKE_INSTALL_PREFIX}/${DVL_PKGCONFIG_DIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" DVL_PC_PREFIX_FROM_PCFILEDIR "${DVL_PC_PREFIX_FROM_PCFILEDIR}")
if(BUILD_SHARED_LIBS)
  set(DVL_PACKAGE_STATIC OFF)
  set(DVL_PC_REQUIRES "sqlite3")
  set(DVL_PC_REQUIRES_PRIVATE "zlib libdeflate stb fontconfig freetype2")
else()
  set(DVL_PACKAGE_STATIC ON)
  set(DVL_PC_REQUIRES "sqlite3 zlib libdeflate stb fontconfig freetype2")
  set(DVL_PC_REQUIRES_PRIVATE "")
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/DravolinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/DravolinConfig.cmake INSTALL_DESTINATION ${DVL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/DravolinConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/DravolinConfig.cmake
              ${PROJECT_BINARY_DIR}/package/DravolinConfigVersion.cmake
        DESTINATION ${DVL_CMAKE_DIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/dravolin.pc.in ${PROJECT_BINARY_DIR}/package/dravolin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/dravolin.pc DESTINATION ${DVL_PKGCONFIG_DIR})
if(TARGET dravolin_pg)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/dravolin-pg.pc.in ${PROJECT_BINARY_DIR}/package/dravolin-pg.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/dravolin-pg.pc DESTINATION ${DVL_PKGCONFIG_DIR})
endif()

# Shared libraries are found from the installed programs' and libraries' own places.
if(BUILD_SHARED_LIBS)
  if(TARGET dravolin_pg)
    set_target_properties(dravolin_pg PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  if(TARGET dravolin_cli)
    file(RELATIVE_PATH dvl_lib_from_bin ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
         ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(dravolin_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${dvl_lib_from_bin}")
  endif()
endif()

if(TARGET dravolin_cli)
  install(TARGETS dravolin_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/sample.db DESTINATION ${CMAKE_INSTALL_DATADIR}/dravolin)
endif()
