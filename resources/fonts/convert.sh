#!/bin/sh
# Makes the TrueType fonts of this directory from the npm registry's
# Fontsource packages (SIL Open Font License 1.1, texts beside them):
# Doto, variable (weight and roundness axes), Anybody at weight 600 and
# Barlow Condensed at weight 500, latin subsets. Needs npm, python3-fonttools and python3-brotli.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
npm pack --silent @fontsource-variable/doto@5.3.0 @fontsource/anybody@5.3.0 @fontsource/barlow-condensed@5.3.0 >/dev/null
for f in *.tgz; do mkdir "${f%.tgz}" && tar xzf "$f" -C "${f%.tgz}"; done
decompress() {
  /usr/bin/python3 -c 'import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
f.flavor = None
f.save(sys.argv[2])' "$1" "$2"
}
decompress fontsource-variable-doto-5.3.0/package/files/doto-latin-full-normal.woff2 "$here/Doto.ttf"
decompress fontsource-anybody-5.3.0/package/files/anybody-latin-600-normal.woff2 "$here/Anybody.ttf"
decompress fontsource-barlow-condensed-5.3.0/package/files/barlow-condensed-latin-500-normal.woff2 "$here/BarlowCondensed-Medium.ttf"
cp fontsource-variable-doto-5.3.0/package/LICENSE "$here/OFL-Doto.txt"
cp fontsource-anybody-5.3.0/package/LICENSE "$here/OFL-Anybody.txt"
cp fontsource-barlow-condensed-5.3.0/package/LICENSE "$here/OFL-BarlowCondensed.txt"
