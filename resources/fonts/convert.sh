#!/bin/sh
# Makes the TrueType fonts of this directory from the npm registry's
# Fontsource packages (SIL Open Font License 1.1, texts beside them):
# Doto, variable (weight and roundness axes), Anybody at weight 600, Barlow
# Condensed at weight 500, Michroma at weight 400, Doto's "Black" named
# instance as a static face (weight 900, no rounding), and Archivo at width
# 112 in weights 500 and 600 and at width 118 in weight 760 (static instances
# of the variable face: Qt 6.4 sets no variation axes),
# latin subsets, and Share Tech Mono at weight 400 (the meter's face, turned
# into TrueType by Debian's woff2_decompress), IBM Plex Sans Condensed and
# IBM Plex Mono at weights 400 and 500 (the reverb's faces), and Oxanium,
# variable (weight axis 200 to 800, latin subset, the beat-repeat editor's
# face), likewise through woff2_decompress, with its default instance moved
# from ExtraLight to Regular and named so: Qt 6.4 draws a variable face at its
# default instance whatever weight is asked. Needs npm, python3-fonttools,
# python3-brotli and woff2.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
npm pack --silent @fontsource-variable/doto@5.3.0 @fontsource/anybody@5.3.0 @fontsource/barlow-condensed@5.3.0 \
  @fontsource-variable/archivo@5.3.0 @fontsource/share-tech-mono@5.3.0 @fontsource-variable/oxanium@5.3.0 \
  @fontsource/ibm-plex-sans-condensed@5.2.5 @fontsource/ibm-plex-mono@5.2.5 @fontsource/michroma@5.2.5 >/dev/null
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
decompress fontsource-michroma-5.2.5/package/files/michroma-latin-400-normal.woff2 "$here/Michroma-Regular.ttf"
cp fontsource-michroma-5.2.5/package/LICENSE "$here/OFL-Michroma.txt"
/usr/bin/python3 -c 'import sys
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer
f = instancer.instantiateVariableFont(TTFont(sys.argv[1]), {"wght": 900, "ROND": 0})
f["OS/2"].usWeightClass = 900
for record in f["name"].names:
    if record.nameID in (1, 4, 16):
        record.string = "Doto Black"
    elif record.nameID in (2, 17):
        record.string = "Regular"
    elif record.nameID == 6:
        record.string = "Doto-Black"
f.save(sys.argv[2])' "$here/Doto.ttf" "$here/Doto-Black.ttf"
cp fontsource-variable-doto-5.3.0/package/LICENSE "$here/OFL-Doto.txt"
cp fontsource-anybody-5.3.0/package/LICENSE "$here/OFL-Anybody.txt"
cp fontsource-barlow-condensed-5.3.0/package/LICENSE "$here/OFL-BarlowCondensed.txt"
instance() {
  /usr/bin/python3 -c 'import sys
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer
weight, width, family = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
f = instancer.instantiateVariableFont(TTFont(sys.argv[1]), {"wdth": width, "wght": weight})
f.flavor = None
f["OS/2"].usWeightClass = weight
style = {500: "Medium", 600: "SemiBold", 760: "Bold"}[weight]
for record in f["name"].names:
    if record.nameID in (1, 16):
        record.string = family
    elif record.nameID in (2, 17):
        record.string = style
    elif record.nameID == 4:
        record.string = family + " " + style
    elif record.nameID == 6:
        record.string = family.replace(" ", "") + "-" + style
f.save(sys.argv[5])' "$1" "$2" "$3" "$4" "$5"
}
archivo=fontsource-variable-archivo-5.3.0/package
instance $archivo/files/archivo-latin-wdth-normal.woff2 500 112 "Archivo Expanded" "$here/ArchivoExpanded-Medium.ttf"
instance $archivo/files/archivo-latin-wdth-normal.woff2 600 112 "Archivo Expanded" "$here/ArchivoExpanded-SemiBold.ttf"
# The tape machine's label face: width 118, weight 760.
instance $archivo/files/archivo-latin-wdth-normal.woff2 760 118 "Archivo Tape" "$here/ArchivoTape-Bold.ttf"
cp $archivo/LICENSE "$here/OFL-Archivo.txt"
mono=fontsource-share-tech-mono-5.3.0/package
cp $mono/files/share-tech-mono-latin-400-normal.woff2 ShareTechMono-Regular.woff2
woff2_decompress ShareTechMono-Regular.woff2
cp ShareTechMono-Regular.ttf "$here/ShareTechMono-Regular.ttf"
cp $mono/LICENSE "$here/OFL-ShareTechMono.txt"
condensed=fontsource-ibm-plex-sans-condensed-5.2.5/package
decompress $condensed/files/ibm-plex-sans-condensed-latin-400-normal.woff2 "$here/IBMPlexSansCondensed-Regular.ttf"
decompress $condensed/files/ibm-plex-sans-condensed-latin-500-normal.woff2 "$here/IBMPlexSansCondensed-Medium.ttf"
cp $condensed/LICENSE "$here/OFL-IBMPlexSansCondensed.txt"
plexmono=fontsource-ibm-plex-mono-5.2.5/package
decompress $plexmono/files/ibm-plex-mono-latin-400-normal.woff2 "$here/IBMPlexMono-Regular.ttf"
decompress $plexmono/files/ibm-plex-mono-latin-500-normal.woff2 "$here/IBMPlexMono-Medium.ttf"
cp $plexmono/LICENSE "$here/OFL-IBMPlexMono.txt"
oxanium=fontsource-variable-oxanium-5.3.0/package
cp $oxanium/files/oxanium-latin-wght-normal.woff2 Oxanium-Variable.woff2
woff2_decompress Oxanium-Variable.woff2
/usr/bin/python3 -c 'import sys
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer
f = instancer.instantiateVariableFont(TTFont(sys.argv[1]), {"wght": (200, 400, 800)})
f["OS/2"].usWeightClass = 400
for record in f["name"].names:
    if record.nameID in (1, 4, 16):
        record.string = "Oxanium"
    elif record.nameID in (2, 17):
        record.string = "Regular"
    elif record.nameID == 6:
        record.string = "Oxanium-Regular"
f.save(sys.argv[2])' Oxanium-Variable.ttf "$here/Oxanium-Variable.ttf"
cp $oxanium/LICENSE "$here/OFL-Oxanium.txt"
# JetBrains Mono (Apache 2.0), the pitch corrector's monospace fallback, as
# Debian's fonts-jetbrains-mono installs it.
cp /usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf "$here/JetBrainsMono-Regular.ttf"
{
  sed -n '/^Files: \*/,/^Files: debian/p' /usr/share/doc/fonts-jetbrains-mono/copyright | sed '$d'
  echo
  cat /usr/share/common-licenses/Apache-2.0
} >"$here/LICENSE-JetBrainsMono.txt"
