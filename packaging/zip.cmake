# Run by cpack after its ZIP generator, before the package is copied to
# dist/. That generator stores the builder's times, in local time, and
# the umask's modes; so the staged folder is zipped again: every file at
# the release's time in UTC, modes set, names sorted, and no extra fields
# (-X: owners and the other times) nor folder entries (-D).
cmake_path(GET CPACK_TEMPORARY_DIRECTORY PARENT_PATH parent)
cmake_path(GET CPACK_TEMPORARY_DIRECTORY FILENAME top)
find_program(zip zip)
if(NOT zip)
  message(FATAL_ERROR "zip not found; install the Debian package zip")
endif()
execute_process(COMMAND chmod -R go=rX,u+rw,a-s ${CPACK_TEMPORARY_DIRECTORY}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find ${CPACK_TEMPORARY_DIRECTORY}
    -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
  COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${parent} ${parent}/${top}/*)
list(SORT files)
file(REMOVE ${CPACK_PACKAGE_FILES})
execute_process(COMMAND env TZ=UTC ${zip} -X -D -9 -q ${CPACK_PACKAGE_FILES} ${files}
  WORKING_DIRECTORY ${parent} COMMAND_ERROR_IS_FATAL ANY)
