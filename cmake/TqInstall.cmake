# Where `cmake --install` (and the Debian package) puts the tool, by GNU's directory names:
#   bin/tq_screenshot                          the launcher users start
#   libexec/tq-screenshot/tq_screenshot        the program proper, found by the launcher
#   bin/tq_regtool                             the settings store's tool
#   bin/tq-screenshot-setup-user               prepares a user's settings (scripts/setup-user.sh)
#   sbin/tq-set-installation-value             writes one machine-wide value (as root)
#   share/tq-screenshot/{styles,images/Resources}  what "Location" points at
#   share/doc/tq-screenshot/                   copyright and changelog
#   share/lintian/overrides/tq-screenshot      why the executables keep their symbols
include(GNUInstallDirs)

set(TQ_PACKAGE_NAME tq-screenshot)
set(TQ_INSTALL_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/${TQ_PACKAGE_NAME})
set(TQ_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${TQ_PACKAGE_NAME})
set(TQ_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${TQ_PACKAGE_NAME})

# The program proper as the launcher finds it when installed, relative to the launcher's
# folder (the launcher first looks where the build tree has it).
file(RELATIVE_PATH TQ_INSTALLED_PROGRAM_PROPER /${CMAKE_INSTALL_BINDIR}
     /${TQ_INSTALL_LIBEXECDIR}/tq_screenshot)

function(tq_install_rules)
  install(TARGETS tq_screenshot tq_regtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS tq_screenshot_program RUNTIME DESTINATION ${TQ_INSTALL_LIBEXECDIR})
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/setup-user.sh
          DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME tq-screenshot-setup-user)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/set-installation-value.sh
          DESTINATION ${CMAKE_INSTALL_SBINDIR} RENAME tq-set-installation-value)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/styles DESTINATION ${TQ_INSTALL_DATADIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/images/Resources
          DESTINATION ${TQ_INSTALL_DATADIR}/images)
  # Debian wants the changelog compressed, without a time stamp in the gzip header.
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
  add_custom_command(OUTPUT ${changelog}
                     COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog}
                     DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
  add_custom_target(tq_changelog ALL DEPENDS ${changelog})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}
          DESTINATION ${TQ_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${TQ_PACKAGE_NAME})
endfunction()
