# `cmake --install` (and `./zek install PREFIX`): zekhost, the host runtime,
# the plugin bundle and the platform libraries, relocatable as a whole.
# Every installed ELF finds its libraries through $ORIGIN, and zekhost finds
# the bundle from its own place, so the tree runs wherever it is copied:
#
#   PREFIX/bin/zekhost
#   PREFIX/lib/zek/libzekrt.so
#   PREFIX/lib/zek/system/current/lib<Framework>.so
#   PREFIX/lib/zek/system/legacy/lib<Framework>.so
#   PREFIX/lib/zek/plugin/ZEKImageIO.bundle/Contents/{Info.plist,Linux/ZEKImageIO.so}
#
# ZEK_INSTALL_HOME_FROM_BIN (lib/zek as seen from bin/) is compiled into
# zekhost; the build tree keeps its own layout (see tools/zekhost/locations.cpp).
set(ZEK_INSTALL_BINDIR bin)
set(ZEK_INSTALL_HOME lib/zek)
set(ZEK_INSTALL_HOME_FROM_BIN ../lib/zek)

# Readable and runnable by any user, whatever the installer's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(zek_installed_frameworks CoreFoundation CoreServices CoreGraphics CoreText ImageIO dispatch)

# Called once every target exists.
function(zek_install_rules)
  set_target_properties(zekhost PROPERTIES
    INSTALL_RPATH "$ORIGIN/${ZEK_INSTALL_HOME_FROM_BIN}:$ORIGIN/${ZEK_INSTALL_HOME_FROM_BIN}/system/current")
  install(TARGETS zekhost RUNTIME DESTINATION ${ZEK_INSTALL_BINDIR} COMPONENT zekhost)

  set_target_properties(zekrt PROPERTIES INSTALL_RPATH "$ORIGIN/system/current")
  install(TARGETS zekrt LIBRARY DESTINATION ${ZEK_INSTALL_HOME} COMPONENT zekhost)

  foreach(name IN LISTS zek_installed_frameworks)
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${name} LIBRARY DESTINATION ${ZEK_INSTALL_HOME}/system/current COMPONENT zekhost)
    if(TARGET ${name}_legacy)
      # A legacy library finds its siblings in current/ unless LD_LIBRARY_PATH
      # (zekhost --system legacy) puts legacy/ first.
      set_target_properties(${name}_legacy PROPERTIES INSTALL_RPATH "$ORIGIN:$ORIGIN/../current")
      install(TARGETS ${name}_legacy LIBRARY DESTINATION ${ZEK_INSTALL_HOME}/system/legacy COMPONENT zekhost)
    endif()
  endforeach()

  # The host loads the module from an in-memory copy and so reads the
  # $ORIGIN entries itself, relative to the module's place in the bundle.
  set(bundle_dir ${ZEK_INSTALL_HOME}/plugin/ZEKImageIO.bundle)
  set_target_properties(ZEKImageIO PROPERTIES INSTALL_RPATH "$ORIGIN/../../../../system/current")
  install(TARGETS ZEKImageIO LIBRARY DESTINATION ${bundle_dir}/Contents/Linux COMPONENT zekhost)
  install(FILES ${ZEK_PLUGIN_DIR}/ZEKImageIO.bundle/Contents/Info.plist
          DESTINATION ${bundle_dir}/Contents COMPONENT zekhost)
endfunction()
