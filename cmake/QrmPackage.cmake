# What `cmake --install` puts under the prefix: the five shared libraries, every
# library header under include/ with the same src-rooted paths the build uses,
# the CMake package QuorvaneRarodezirMobile (targets
# QuorvaneRarodezirMobile::<library>, compatible within one major version) and
# one pkg-config file per library. SQLite, curl, OpenSSL, zlib, nlohmann-json
# and RE2 are private link dependencies: no installed header includes them, so
# a consumer needs only this package (and the threads library). The targets
# ask for C++17 (cxx_std_17), so a consumer's lower standard is raised.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QRM_PACKAGE_NAME QuorvaneRarodezirMobile)
set(QRM_PACKAGE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${QRM_PACKAGE_NAME})
set(QRM_PACKAGE_LIBRARIES "" CACHE INTERNAL "")

# Installs library NAME and the headers below src/DIR.
function(qrm_install_library NAME DIR)
  install(TARGETS ${NAME} EXPORT ${QRM_PACKAGE_NAME}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${DIR}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${DIR}
          FILES_MATCHING PATTERN "*.h")
  set(QRM_PACKAGE_LIBRARIES ${QRM_PACKAGE_LIBRARIES} ${NAME} CACHE INTERNAL "")
endfunction()

# The package files; called once every library exists.
function(qrm_install_package)
  install(EXPORT ${QRM_PACKAGE_NAME}Targets NAMESPACE ${QRM_PACKAGE_NAME}:: DESTINATION ${QRM_PACKAGE_CMAKE_DIR})
  set(_config ${CMAKE_BINARY_DIR}/package/${QRM_PACKAGE_NAME}Config.cmake)
  file(WRITE ${_config}
       "include(CMakeFindDependencyMacro)\n"
       "find_dependency(Threads)\n"
       "include(\"\${CMAKE_CURRENT_LIST_DIR}/${QRM_PACKAGE_NAME}Targets.cmake\")\n")
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/${QRM_PACKAGE_NAME}ConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${_config} ${CMAKE_BINARY_DIR}/package/${QRM_PACKAGE_NAME}ConfigVersion.cmake
          DESTINATION ${QRM_PACKAGE_CMAKE_DIR})

  # pkg-config files find the prefix from their own place, so one install
  # serves whatever --prefix it was given.
  set(_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH _to_prefix /prefix/${_pc_dir} /prefix)
  foreach(_library ${QRM_PACKAGE_LIBRARIES})
    # Requires: the kit's own libraries this one links.
    get_target_property(_links ${_library} LINK_LIBRARIES)
    set(_requires "")
    foreach(_link ${_links})
      if(_link IN_LIST QRM_PACKAGE_LIBRARIES)
        list(APPEND _requires ${_link})
      endif()
    endforeach()
    list(JOIN _requires " " _requires)
    # pkg-config cannot ask for a lowest standard, and a -std flag here would
    # lower a project built as C++20: the file says it, as the README does.
    file(WRITE ${CMAKE_BINARY_DIR}/package/${_library}.pc
         "# The headers need C++17 or later: compile with -std=c++17 (or a later standard).\n"
         "prefix=\${pcfiledir}/${_to_prefix}\n"
         "libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}\n"
         "includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}\n"
         "\n"
         "Name: ${_library}\n"
         "Description: ${_library}, a library of the Quorvane Rarodezir Mobile kit\n"
         "Version: ${PROJECT_VERSION}\n"
         "Requires: ${_requires}\n"
         "Cflags: -I\${includedir}\n"
         "Libs: -L\${libdir} -l${_library} -pthread\n")
    install(FILES ${CMAKE_BINARY_DIR}/package/${_library}.pc DESTINATION ${_pc_dir})
  endforeach()
endfunction()
