# Run by cpack after its TGZ generator, before the package is copied to
# dist/ and summed. That generator records the builder as every file's
# owner, which root keeps when it unpacks into /usr/local, and takes files
# in the order the file system lists them; so the staged folder is packed
# again with GNU tar: root as owner, names sorted, modes without the
# umask's mark, and the release's time on every file.
cmake_path(GET CPACK_TEMPORARY_DIRECTORY PARENT_PATH parent)
cmake_path(GET CPACK_TEMPORARY_DIRECTORY FILENAME top)
execute_process(
  COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
    --mode=go=rX,u+rw,a-s --mtime=@$ENV{SOURCE_DATE_EPOCH} --directory=${parent} ${top}
  COMMAND gzip -9n
  OUTPUT_FILE ${CPACK_PACKAGE_FILES}
  COMMAND_ERROR_IS_FATAL ANY)
