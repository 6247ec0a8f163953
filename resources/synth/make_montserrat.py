#!/usr/bin/python3
"""Cuts Montserrat's nine named weights out of the variable font and writes
them as one TrueType collection of static fonts, Montserrat.ttf.

Qt 6.4 registers the variable font as a single family named after its default
instance and draws every weight with it; static fonts named "Montserrat Bold",
"Montserrat SemiBold", ... give the editor a family per weight.

Source: npm's @fontsource-variable/montserrat 5.3.0 (OFL-1.1, OFL.txt here),
its latin and latin-ext subsets. Needs python3-fonttools and python3-brotli:

    npm pack @fontsource-variable/montserrat@5.3.0 && tar xzf fontsource-variable-montserrat-5.3.0.tgz
    resources/synth/make_montserrat.py package/files resources/synth/Montserrat.ttf
"""
import sys
from pathlib import Path

from fontTools.merge import Merger
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection
from fontTools.varLib import instancer

WEIGHTS = [(100, "Thin"), (200, "ExtraLight"), (300, "Light"), (400, "Regular"), (500, "Medium"),
           (600, "SemiBold"), (700, "Bold"), (800, "ExtraBold"), (900, "Black")]
SUBSETS = ["latin", "latin-ext"]


def static_weight(files: Path, weight: int, style: str, scratch: Path) -> TTFont:
    parts = []
    for subset in SUBSETS:
        font = TTFont(files / f"montserrat-{subset}-wght-normal.woff2")
        font.flavor = None
        static = instancer.instantiateVariableFont(font, {"wght": weight})
        path = scratch / f"{subset}-{weight}.ttf"
        static.save(path)
        parts.append(str(path))
    merged = Merger().merge(parts)
    family = f"Montserrat {style}"
    names = merged["name"]
    for record in list(names.names):
        if record.nameID in (16, 17, 21, 22, 25):
            names.removeNames(nameID=record.nameID)
    for nameID, text in ((1, family), (2, "Regular"), (3, f"{family};5.3.0"), (4, family),
                         (6, family.replace(" ", "-"))):
        names.setName(text, nameID, 3, 1, 0x409)
        names.setName(text, nameID, 1, 0, 0)
    merged["OS/2"].usWeightClass = weight
    return merged


def main() -> None:
    files, out = Path(sys.argv[1]), Path(sys.argv[2])
    scratch = out.parent / ".montserrat-scratch"
    scratch.mkdir(exist_ok=True)
    collection = TTCollection()
    for weight, style in WEIGHTS:
        font = static_weight(files, weight, style, scratch)
        path = scratch / f"{style}.ttf"
        font.save(path)
        collection.fonts.append(TTFont(path))
    collection.save(out, shareTables=True)
    for path in scratch.iterdir():
        path.unlink()
    scratch.rmdir()


if __name__ == "__main__":
    main()
