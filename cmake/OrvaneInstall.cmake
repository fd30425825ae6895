# Where the built system goes on a station machine, and the helpers each program's folder calls.
include(GNUInstallDirs)

# Installed programs find the project's shared libraries relative to themselves, never in the
# build folder, so that an installed tree can be moved or packaged as it stands.
file(RELATIVE_PATH orvane_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${orvane_bin_to_lib}")
# orvane_install_program(<target> [DESKTOP <file.desktop>] [ICON <file.svg>] [DATA <folders...>])
# The program into bin; a program with a window also gets its desktop entry and its scalable
# icon, named after the program as the freedesktop icon theme looks it up. Its read-only data
# folders (the operator's manual) go to share/<program>/, where the program looks for them at
# <program folder>/../share/<program>/ once installed.
function(orvane_install_program target)
  cmake_parse_arguments(P "" "DESKTOP;ICON" "DATA" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(folder ${P_DATA})
    get_filename_component(name ${folder} NAME)
    install(DIRECTORY ${folder}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/${target}/${name})
  endforeach()
  if(P_DESKTOP)
    install(FILES ${P_DESKTOP} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  endif()
  if(P_ICON)
    install(FILES ${P_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${target}.svg)
  endif()
endfunction()

# orvane_install_library(<target> [HEADERS <files...>])
# A shared library other programs link: versioned with the project, its soname from the major
# version; its headers in include/orvane.
function(orvane_install_library target)
  cmake_parse_arguments(L "" "" "HEADERS" ${ARGN})
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                                             SOVERSION ${PROJECT_VERSION_MAJOR}
                                             INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(L_HEADERS)
    install(FILES ${L_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane)
  endif()
endfunction()
