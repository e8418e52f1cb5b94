# A binary tarball, primes-VERSION-NAME.tar.gz: one folder, TOP, laid out
# like an install prefix, with README.md, LICENSE and THIRD-PARTY-NOTICES
# (GNU tar). packaging/pack.cmake calls pack_tar() as it says.
function(pack_tar)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "STAGE;OUT;SOURCE_DIR;TIME;TOP;ARCH;RELEASE;BUILD;MAP;TARGET" "")
  stage_folder(${arg_STAGE} ${arg_TOP} ${arg_BUILD} ${arg_MAP} ${arg_TARGET} ${arg_SOURCE_DIR} ${arg_TIME})
  tar_gz(${arg_STAGE} ${arg_TOP} ${arg_OUT} ${arg_TIME})
endfunction()
