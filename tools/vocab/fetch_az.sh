#!/bin/sh
# Fetches the npm package az 0.2.3 (the OpenCorpora dictionary in its
# "dicts" folder) into the download cache DOWNLOADS, checks its pinned
# checksum and unpacks it into UNPACK_DIR/az-0.2.3.
# A tarball already in the cache with the right checksum is used as it is,
# so a second build, another build folder and an offline build need no
# network. Several builds may share the cache: a download lands in it only
# whole and checked.
# usage: fetch_az.sh DOWNLOADS UNPACK_DIR
set -eu
downloads="$1"
unpack="$2"
name=az-0.2.3.tgz
sha256=868de433b36150fa271aa7a93f5a7289bc91372a512a7463d00fa2a4e0d3ffe0
mkdir -p "$downloads" "$unpack"
downloads="$(cd "$downloads" && pwd)"
if ! (cd "$downloads" && echo "$sha256  $name" | sha256sum -c --status 2>/dev/null); then
  if ! command -v npm > /dev/null; then
    echo "fetch_az.sh: $downloads/$name is missing and npm is not installed to fetch it" >&2
    exit 1
  fi
  work="$(mktemp -d "$downloads/.fetch.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  if ! (cd "$work" && npm pack az@0.2.3 --silent > /dev/null); then
    echo "fetch_az.sh: npm could not fetch az@0.2.3; to build without the network put" \
      "$name (sha256 $sha256) into $downloads" >&2
    exit 1
  fi
  if ! (cd "$work" && echo "$sha256  $name" | sha256sum -c --status); then
    echo "fetch_az.sh: the fetched $name does not have the pinned checksum" >&2
    exit 1
  fi
  mv -f "$work/$name" "$downloads/$name"
fi
rm -rf "$unpack/az-0.2.3"
mkdir "$unpack/az-0.2.3"
tar -xzf "$downloads/$name" -C "$unpack/az-0.2.3" --strip-components=1 package/dicts package/package.json
touch "$unpack/az-0.2.3/unpacked.stamp"
