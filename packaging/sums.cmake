# SHA256SUMS: sha256sum's output for every other file of dist/, in name
# order. Run by packaging/pack.cmake, with no BUILD.
file(GLOB files LIST_DIRECTORIES false RELATIVE ${dist} ${dist}/*)
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
set(sums "")
foreach(name IN LISTS files)
  file(SHA256 ${dist}/${name} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${OUT} "${sums}")
