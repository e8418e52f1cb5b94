# Makes one file of packed/: a package of a target, or the source
# tarball. The release build runs it once for each file:
#
#   cmake -DKIND=KIND -DOUT=PACKED/FILE -DTOP=TOP [-DARCH=ARCH -DRELEASE=RELEASE
#         -DBUILD=DIR -DMAP=FILE -DTARGET=TARGET] -P packaging/pack.cmake
#
# KIND is a kind of packaging/kinds.cmake, which the file of packaging/
# named for it (deb.cmake for deb) packs from the install of the target's
# build in DIR, whose binary's linker map is FILE (TARGET is its target
# in targets.cmake); or source, the
# source tarball (source.cmake), with no BUILD. TOP, ARCH and RELEASE are
# the file's parts, as its kind declares them (- for one it has not): the
# one folder it holds, its family's name of the architecture, and the
# packaging's release.
#
# A file appears in packed/ whole or not at all. What it holds is staged
# in a folder of its own, staging/FILE beside PACKED, whose modes and times
# are set, so that neither the builder's user, umask, clock nor time zone
# reaches the file's bytes: every entry is root's, 0644 or 0755, and dated
# the release's date, the newest changelog entry's. The kind's file packs
# it there, in a function given all it uses (below), and this file moves
# it to OUT once the packing has succeeded.
# The packing runs in a cmake of its own, so that the staging folder is
# removed however it ends, interrupted included; a run killed outright
# (SIGKILL) leaves it in the build, until the next configure.
cmake_minimum_required(VERSION 3.25)
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH source)
cmake_path(GET OUT FILENAME file)

if(NOT DEFINED STAGE)
  if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/${KIND}.cmake)
    message(FATAL_ERROR "KIND=${KIND}: no packaging/${KIND}.cmake packs such a file")
  endif()
  cmake_path(GET OUT PARENT_PATH packed)
  cmake_path(GET packed PARENT_PATH stage)
  set(stage ${stage}/staging/${file})
  file(REMOVE ${OUT})
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage} ${packed})
  # The packing runs in a cmake of its own, under a shell that moves the
  # file into place once it is made, and removes the staging folder
  # however the packing ends: interrupted too, which no cmake can catch.
  execute_process(COMMAND sh -c [[
      stage=$1 made=$2 out=$3
      shift 3
      trap 'exit 130' INT HUP TERM
      trap 'rm -rf "$stage"; rmdir "${stage%/*}" 2>/dev/null || true' EXIT
      "$@" || exit
      [ -f "$made" ] || { echo "the packing made no ${made##*/}" >&2 && exit 1; }
      mv -f "$made" "$out"
    ]] sh ${stage} ${stage}/${file} ${OUT} ${CMAKE_COMMAND} -DKIND=${KIND} -DOUT=${OUT}
      -DBUILD=${BUILD} -DMAP=${MAP} -DTARGET=${TARGET} -DTOP=${TOP} -DARCH=${ARCH} -DRELEASE=${RELEASE}
      -DSTAGE=${stage} -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "packing ${file} failed: ${failed}")
  endif()
  return()
endif()

# Here, in the packing's own cmake, the kind's file defines
# pack_KIND(), which this file calls with the file's parts and the build's
# and the sources' folders:
#
#   pack_KIND(STAGE DIR OUT FILE SOURCE_DIR DIR TIME SECONDS
#             TOP TOP ARCH ARCH RELEASE RELEASE [BUILD DIR MAP FILE TARGET TARGET])
#
# It makes OUT, staging what it holds in STAGE; TIME is the release's
# date (the newest changelog entry's), in seconds since 1970. The
# functions below are what the kinds share.
include(${source}/cmake/changelog.cmake)
include(${source}/cmake/description.cmake)

function(run)
  execute_process(COMMAND ${ARGN} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# settle(FOLDER TIME): the tree in FOLDER, with its modes without the
# umask's mark, and every time TIME.
function(settle folder time)
  run(chmod -R u+rw,go=rX,a-s ${folder})
  run(find ${folder} -exec touch -h -d @${time} {} +)
endfunction()

# tar_gz(STAGE TOP OUT TIME): the folder TOP of STAGE as OUT, a .tar.gz:
# root's, names sorted, dated TIME, gzip with no name nor time.
function(tar_gz stage top out time)
  execute_process(
    COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
      --mtime=@${time} --directory=${stage} ${top}
    COMMAND gzip -9n
    OUTPUT_FILE ${out} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# install_build(BUILD PREFIX): the install of the build in BUILD, in PREFIX.
function(install_build build prefix)
  run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
endfunction()

# notices(WHAT MAP TARGET SOURCE_DIR VAR): packaging/notices.sh's answer
# WHAT (notices, holders, licenses, license_texts or built_using) for the
# binary made for TARGET, as its linker's map MAP names what it holds: a
# text, or a list of its lines.
function(notices what map target source var)
  execute_process(COMMAND bash ${source}/packaging/notices.sh ${what} ${map} ${target} ${source}
    OUTPUT_VARIABLE answer COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "\n$" "" answer "${answer}")
  if(NOT what MATCHES "^(notices|license_texts)$")
    string(REPLACE "\n" ";" answer "${answer}")
  endif()
  set(${var} "${answer}")
  return(PROPAGATE ${var})
endfunction()

# stage_folder(STAGE TOP BUILD MAP TARGET SOURCE_DIR TIME): the folder
# TOP of STAGE, laid out like the install of BUILD, with README.md,
# LICENSE and THIRD-PARTY-NOTICES (MAP is the binary's linker map),
# settled: what a binary tarball or a .zip holds.
function(stage_folder stage top build map target source time)
  install_build(${build} ${stage}/${top})
  file(COPY ${source}/README.md ${source}/LICENSE DESTINATION ${stage}/${top})
  notices(notices ${map} ${target} ${source} text)
  file(WRITE ${stage}/${top}/THIRD-PARTY-NOTICES "${text}\n")
  settle(${stage}/${top} ${time})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/${KIND}.cmake)
primes_read_changelog(${source}/changelog changelog)
set(build_args "")
if(BUILD)
  set(build_args BUILD ${BUILD} MAP ${MAP} TARGET ${TARGET})
endif()
cmake_language(CALL pack_${KIND} STAGE ${STAGE} OUT ${STAGE}/${file} SOURCE_DIR ${source}
  TIME ${changelog_TIMESTAMP} TOP ${TOP} ARCH ${ARCH} RELEASE ${RELEASE} ${build_args})
