# The installed product: one shared library for hosts (Brenlow::brenlow),
# the public headers, the CMake package and the pkg-config file. The CLI,
# the server library and the templates install themselves from their
# folders.
include(CMakePackageConfigHelpers)

# Every static brenlow_* library that ClsMain needs, found by walking the
# link dependencies, so that a library added later comes along by itself;
# everything else they link (SQLite, ODBC, pugixml, libzip) is linked
# privately into the shared library.
function(brenlow_collect_static target)
  get_property(seen GLOBAL PROPERTY BRENLOW_COLLECTED)
  if(target IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY BRENLOW_COLLECTED ${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set_property(GLOBAL APPEND PROPERTY BRENLOW_STATIC_PARTS ${target})
    get_target_property(deps ${target} LINK_LIBRARIES)
  else()
    set(deps "")
  endif()
  get_target_property(interface_deps ${target} INTERFACE_LINK_LIBRARIES)
  foreach(dep IN LISTS deps interface_deps)
    if(dep MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(dep ${CMAKE_MATCH_1})
    endif()
    if(NOT dep OR dep MATCHES "-NOTFOUND$")
      continue()
    endif()
    if(TARGET ${dep} AND dep MATCHES "^brenlow_")
      brenlow_collect_static(${dep})
    else()
      set_property(GLOBAL APPEND PROPERTY BRENLOW_EXTERNAL_DEPS ${dep})
    endif()
  endforeach()
endfunction()

brenlow_collect_static(brenlow_component)
brenlow_collect_static(brenlow_api)
brenlow_collect_static(brenlow_schema)
get_property(brenlow_parts GLOBAL PROPERTY BRENLOW_STATIC_PARTS)
get_property(brenlow_external GLOBAL PROPERTY BRENLOW_EXTERNAL_DEPS)
list(REMOVE_DUPLICATES brenlow_external)

set(brenlow_objects "")
foreach(part IN LISTS brenlow_parts)
  list(APPEND brenlow_objects $<TARGET_OBJECTS:${part}>)
endforeach()

# A name apart from the server library libBrenlow.so, which exports only its
# four entry points.
add_library(brenlow_library SHARED ${brenlow_objects})
add_library(Brenlow::brenlow ALIAS brenlow_library)
set_target_properties(brenlow_library PROPERTIES
  OUTPUT_NAME brenlow-host
  EXPORT_NAME brenlow
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
target_link_libraries(brenlow_library PRIVATE ${brenlow_external})
# A part left out of the walk shows here, not in a host's link.
target_link_options(brenlow_library PRIVATE -Wl,--no-undefined
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/brenlow-host.map)
set_property(TARGET brenlow_library APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/brenlow-host.map)
target_include_directories(brenlow_library INTERFACE
  $<BUILD_INTERFACE:${BRENLOW_INCLUDE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(brenlow_library INTERFACE cxx_std_20)

install(TARGETS brenlow_library EXPORT BrenlowTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${BRENLOW_INCLUDE_DIR}/brenlow DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES ${BRENLOW_SOURCE_DIR}/db/schema.sql ${BRENLOW_SOURCE_DIR}/db/stats_constants.csv
              ${BRENLOW_SOURCE_DIR}/share/brenlow/summary.schema.json
              ${BRENLOW_SOURCE_DIR}/share/brenlow/brenlow-serve.service
  DESTINATION ${CMAKE_INSTALL_DATADIR}/brenlow)

set(BRENLOW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Brenlow)
install(EXPORT BrenlowTargets NAMESPACE Brenlow:: DESTINATION ${BRENLOW_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/BrenlowConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/BrenlowConfig.cmake
  INSTALL_DESTINATION ${BRENLOW_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/BrenlowConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/BrenlowConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/BrenlowConfigVersion.cmake
        DESTINATION ${BRENLOW_CMAKE_DIR})

file(RELATIVE_PATH BRENLOW_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" BRENLOW_PC_TO_PREFIX "${BRENLOW_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/brenlow.pc.in ${CMAKE_CURRENT_BINARY_DIR}/brenlow.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/brenlow.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
