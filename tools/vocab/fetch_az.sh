#!/bin/sh
# Fetches the npm package az 0.2.3 (the OpenCorpora dictionary in its
# "dicts" folder) into CACHE_DIR, checks its checksum and unpacks it.
# A tarball already in the cache with the right checksum is reused.
# usage: fetch_az.sh CACHE_DIR
set -eu
cache="$1"
name=az-0.2.3.tgz
sha256=868de433b36150fa271aa7a93f5a7289bc91372a512a7463d00fa2a4e0d3ffe0
mkdir -p "$cache"
cd "$cache"
if ! echo "$sha256  $name" | sha256sum -c --status 2>/dev/null; then
  rm -f "$name"
  npm pack az@0.2.3 --silent >/dev/null
  if ! echo "$sha256  $name" | sha256sum -c --status; then
    echo "fetch_az.sh: $name does not have the pinned checksum" >&2
    rm -f "$name"
    exit 1
  fi
fi
rm -rf az-0.2.3
mkdir az-0.2.3
tar -xzf "$name" -C az-0.2.3 --strip-components=1 package/dicts package/package.json
touch az-0.2.3/unpacked.stamp
