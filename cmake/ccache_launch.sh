#!/bin/sh
# Runs one compile through the compiler cache (its command line follows). A compile of a
# precompiled header (-o *.gch) also leaves <header>.gch.sum beside it: a checksum of
# what the header was made from (the compile line without the tree's own folder, and
# the contents of every file it read, from its dependency file). The cache hashes that
# file instead of the precompiled header, whose bytes differ from compile to compile, so
# that the units of a fresh clone find what another clone compiled.
out=
dep=
prev=
for arg in "$@"; do
  case "$prev" in
    -o) out=$arg ;;
    -MF) dep=$arg ;;
  esac
  prev=$arg
done
case "$out" in
  *.gch) ;;
  *) exec "$@" ;;
esac
rm -f "$out.sum"
"$@" || exit $?
[ -n "$dep" ] && [ -f "$dep" ] || exit 0
{
  printf '%s\n' "$*" | sed "s|${CCACHE_BASEDIR:-/nonexistent}||g"
  # the dependency file: "target: file file \" lines; every file after the target
  sed -e 's/\\$//' -e 's/^[^ ]*: //' "$dep" | tr ' ' '\n' | sed '/^$/d' | tr '\n' '\0' |
    xargs -0 sha256sum | cut -d' ' -f1
} | sha256sum | cut -d' ' -f1 > "$out.sum.tmp" && mv "$out.sum.tmp" "$out.sum"
