# Run by cpack after its DEB generator, before the package is copied to
# dist/ and summed. That generator gives the .deb's three members the
# modes the umask left, so the same tree and control files are packed
# again with dpkg-deb, which writes them with fixed modes and root as every
# owner.
set(tree ${CPACK_TEMPORARY_DIRECTORY})
file(MAKE_DIRECTORY ${tree}/DEBIAN)
file(RENAME ${tree}/control ${tree}/DEBIAN/control)
file(RENAME ${tree}/md5sums ${tree}/DEBIAN/md5sums)
file(REMOVE ${tree}/debian-binary ${tree}/control.tar.gz ${tree}/data.tar.gz)
# The package's own folders and control files, which no install rule made.
file(CHMOD ${tree} ${tree}/DEBIAN PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${tree}/DEBIAN/control ${tree}/DEBIAN/md5sums PERMISSIONS
  OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${CPACK_PACKAGE_FILES}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
