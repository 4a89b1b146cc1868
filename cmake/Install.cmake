# What `cmake --install` puts under the prefix: the application, its desktop entry (which makes it
# the handler of its tamsi.messenger links), its icons in the hicolor theme and its AppStream
# metadata. The icons are the front end's application icon (frontend/src/assets/app-icon.png) at
# the theme's sizes. `--component desktop` installs all but the binary.
include(GNUInstallDirs)

set(TOVRA_DESKTOP_DATA ${PROJECT_SOURCE_DIR}/shell/data)

install(TARGETS tovra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT application)

# The entry runs the installed binary by its full path, which is known only when installing:
# `cmake --install --prefix` may choose another prefix than the configured one. DESTDIR, a staging
# folder, is not part of it.
set(installed_entry ${CMAKE_BINARY_DIR}/install/tamsi.messenger.desktop)
install(CODE "
  set(bindir [[${CMAKE_INSTALL_BINDIR}]])
  if(NOT IS_ABSOLUTE \"\${bindir}\")
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/\${bindir}\")
  endif()
  execute_process(COMMAND bash [[${PROJECT_SOURCE_DIR}/scripts/desktop-entry.sh]] write
                          \"\${bindir}/tovra\" [[${installed_entry}]]
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"writing the desktop entry failed\")
  endif()
" COMPONENT desktop)
install(FILES ${installed_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT desktop)
install(DIRECTORY ${TOVRA_DESKTOP_DATA}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        COMPONENT desktop)
install(FILES ${TOVRA_DESKTOP_DATA}/tamsi.messenger.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)

# The desktop reads which applications handle which links from the caches of the folders, made
# after the install; a staged install (DESTDIR) leaves them to the package's own triggers.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    set(datadir [[${CMAKE_INSTALL_DATADIR}]])
    if(NOT IS_ABSOLUTE \"\${datadir}\")
      set(datadir \"\${CMAKE_INSTALL_PREFIX}/\${datadir}\")
    endif()
    find_program(update_desktop_database update-desktop-database)
    if(update_desktop_database)
      execute_process(COMMAND \"\${update_desktop_database}\" -q \"\${datadir}/applications\")
    endif()
    find_program(update_icon_cache gtk-update-icon-cache)
    if(update_icon_cache)
      execute_process(COMMAND \"\${update_icon_cache}\" -q -t -f \"\${datadir}/icons/hicolor\")
    endif()
  endif()
" COMPONENT desktop)

