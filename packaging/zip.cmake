# The Windows build's .zip, primes-VERSION-NAME.zip: one folder, TOP, with
# primes.exe, README.md, LICENSE and THIRD-PARTY-NOTICES (zip).
# packaging/pack.cmake calls pack_zip() as it says.
function(pack_zip)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "STAGE;OUT;SOURCE_DIR;TIME;TOP;ARCH;RELEASE;BUILD;MAP;TARGET" "")
  stage_folder(${arg_STAGE} ${arg_TOP} ${arg_BUILD} ${arg_MAP} ${arg_TARGET} ${arg_SOURCE_DIR} ${arg_TIME})
  # Times in UTC; no extra fields (-X: owners and the other times) nor
  # folder entries (-D); names sorted.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${arg_STAGE} ${arg_STAGE}/${arg_TOP}/*)
  list(SORT files)
  execute_process(COMMAND env TZ=UTC zip -X -D -9 -q ${arg_OUT} ${files}
    WORKING_DIRECTORY ${arg_STAGE} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
