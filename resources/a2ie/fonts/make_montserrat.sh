#!/bin/sh
# Makes Montserrat.ttf, the sound-match editor's face: npm's
# @fontsource-variable/montserrat 5.3.0 (SIL Open Font License 1.1, OFL.txt
# here), its latin subset turned into TrueType by Debian's woff2_decompress,
# then cut at the nine named instances of its weight axis (100 to 900) into
# one collection whose faces all carry the family "Montserrat". Qt 6.4 sets
# no variation axes and draws a variable font at its default instance
# (Thin), so each weight gets a static face of its own.
# Needs npm, woff2 and python3-fonttools.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
npm pack --silent @fontsource-variable/montserrat@5.3.0 >/dev/null
tar xzf fontsource-variable-montserrat-5.3.0.tgz
cp package/files/montserrat-latin-wght-normal.woff2 Montserrat.woff2
woff2_decompress Montserrat.woff2
cp package/LICENSE "$here/OFL.txt"
/usr/bin/python3 -c 'import sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection
from fontTools.varLib import instancer
collection = TTCollection()
for weight, style in [(100, "Thin"), (200, "ExtraLight"), (300, "Light"), (400, "Regular"), (500, "Medium"),
                      (600, "SemiBold"), (700, "Bold"), (800, "ExtraBold"), (900, "Black")]:
    font = instancer.instantiateVariableFont(TTFont(sys.argv[1]), {"wght": weight}, updateFontNames=False)
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 2, 3, 4, 6, 16, 17, 21, 22, 25):
            names.removeNames(nameID=record.nameID)
    for nameID, text in ((1, "Montserrat"), (2, style), (3, "Montserrat-%s;5.3.0" % style),
                         (4, "Montserrat " + style), (6, "Montserrat-" + style), (16, "Montserrat"), (17, style)):
        names.setName(text, nameID, 3, 1, 0x409)
    font["OS/2"].usWeightClass = weight
    collection.fonts.append(font)
collection.save(sys.argv[2])' Montserrat.ttf "$here/Montserrat.ttf"
