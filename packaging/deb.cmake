# Run by cpack after its DEB generator, before the package is copied to
# dist/. That generator gives the .deb's three members the modes the umask
# left, so the same tree and control files are packed again with dpkg-deb,
# which writes them with fixed modes and root as every owner. The tree's
# own modes are set here, as the tarball's are: the umask reaches even the
# folders CPack asks to be 0755. So are its times: installed files keep
# their source's time, and dpkg-deb only caps times at SOURCE_DATE_EPOCH,
# so sources unpacked with older times would give other bytes.
set(tree ${CPACK_TEMPORARY_DIRECTORY})
file(MAKE_DIRECTORY ${tree}/DEBIAN)
file(RENAME ${tree}/control ${tree}/DEBIAN/control)
file(RENAME ${tree}/md5sums ${tree}/DEBIAN/md5sums)
file(REMOVE ${tree}/debian-binary ${tree}/control.tar.gz ${tree}/data.tar.gz)
execute_process(COMMAND chmod -R go=rX,u+rw,a-s ${tree} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find ${tree} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${CPACK_PACKAGE_FILES}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
