# The Windows build's .zip, primes-VERSION-NAME.zip: one folder, TOP, with
# primes.exe, README.md, LICENSE and THIRD-PARTY-NOTICES (zip). Run by
# packaging/pack.cmake.
set(top ${TOP})
stage_folder(${top})
# Times in UTC; no extra fields (-X: owners and the other times) nor
# folder entries (-D); names sorted.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/${top}/*)
list(SORT files)
execute_process(COMMAND env TZ=UTC zip -X -D -9 -q ${made} ${files}
  WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
