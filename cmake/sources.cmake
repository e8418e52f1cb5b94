# The files of the source tarball: what git tracks, in a clone, where
# MANIFEST must name the same; in an unpacked source tarball, which has no
# .git, what MANIFEST names, so that it packs the same tarball again.
#
# primes_source_files(SOURCE_DIR FILES EXECUTABLE FROM) sets FILES to
# their paths below SOURCE_DIR, sorted, EXECUTABLE to those that are
# executable: where git marks them so, or in an unpacked source tarball,
# where tar kept the mark; and FROM to where the list came from, "git" or
# "MANIFEST". It stops with an error where git and MANIFEST disagree.

function(primes_source_files source files_var executable_var from_var)
  file(STRINGS ${source}/MANIFEST manifest)
  set(executable "")
  find_program(git git NO_CACHE)
  if(EXISTS ${source}/.git AND git)
    # One a line: git quotes a name that holds a newline, a quote or a
    # backslash, which no file of the release may.
    execute_process(COMMAND ${git} -C ${source} -c core.quotePath=off ls-files --stage
      OUTPUT_VARIABLE staged COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE ";" "\\;" staged "${staged}")
    string(REPLACE "\n" ";" staged "${staged}")
    set(files "")
    foreach(entry IN LISTS staged)
      if(entry MATCHES "\t\"")
        message(FATAL_ERROR "git tracks a file whose name it must quote: ${entry}")
      elseif(entry MATCHES "^([0-7]+) [0-9a-f]+ [0-3]\t(.*)$")
        list(APPEND files "${CMAKE_MATCH_2}")
        if(CMAKE_MATCH_1 STREQUAL "100755")
          list(APPEND executable "${CMAKE_MATCH_2}")
        endif()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES files)
    list(SORT files)
    if(NOT files STREQUAL manifest)
      set(added ${files})
      list(REMOVE_ITEM added ${manifest})
      set(gone ${manifest})
      list(REMOVE_ITEM gone ${files})
      message(FATAL_ERROR "MANIFEST is not the list of files git tracks; "
        "git tracks, MANIFEST lacks: ${added}; MANIFEST names, git does not track: ${gone}. "
        "Write it anew with: git ls-files | LC_ALL=C sort > MANIFEST")
    endif()
    set(from git)
  else()
    set(files ${manifest})
    foreach(file IN LISTS files)
      execute_process(COMMAND test -x ${source}/${file} RESULT_VARIABLE not_executable)
      if(NOT not_executable)
        list(APPEND executable "${file}")
      endif()
    endforeach()
    set(from MANIFEST)
  endif()
  set(${files_var} ${files})
  set(${executable_var} ${executable})
  set(${from_var} ${from})
  return(PROPAGATE ${files_var} ${executable_var} ${from_var})
endfunction()
