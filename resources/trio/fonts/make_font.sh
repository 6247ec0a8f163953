#!/bin/sh
# Makes Montserrat.ttf from the variable Montserrat (weights 100 to 900, Latin)
# of the npm package @fontsource-variable/montserrat 5.3.0 with fontTools
# (Debian python3-fonttools and python3-brotli): the WOFF2 is read as
# TrueType and its Medium, SemiBold and Bold instances (the weights the
# editor uses) are cut from the weight axis and kept as one TrueType
# collection under the family name "Montserrat". Qt 6.4 registers only the
# default instance of a variable font (here Thin), so the variable file
# itself would show every weight as a thickened Thin.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
npm pack @fontsource-variable/montserrat@5.3.0 >/dev/null
tar xzf fontsource-variable-montserrat-5.3.0.tgz
/usr/bin/python3 - package/files/montserrat-latin-wght-normal.woff2 "$here/Montserrat.ttf" <<'PY'
import sys
from fontTools.ttLib import TTFont, TTCollection
from fontTools.varLib import instancer

source, target = sys.argv[1:3]
faces = []
for weight, style in ((500, "Medium"), (600, "SemiBold"), (700, "Bold")):
    font = instancer.instantiateVariableFont(TTFont(source), {"wght": weight})
    font.flavor = None
    font["OS/2"].usWeightClass = weight
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 2, 4, 6, 16, 17):
            names.removeNames(nameID=record.nameID)
    for platform in ((3, 1, 0x409), (1, 0, 0)):
        names.setName("Montserrat", 1, *platform)
        names.setName(style, 2, *platform)
        names.setName("Montserrat " + style, 4, *platform)
        names.setName("Montserrat-" + style, 6, *platform)
    faces.append(font)
collection = TTCollection()
collection.fonts = faces
collection.save(target)
PY
cp package/LICENSE "$here/OFL.txt"
