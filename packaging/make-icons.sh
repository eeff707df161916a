#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from its SVG source (needs ImageMagick).
# The PNGs are committed, so a build does not need ImageMagick; run this after editing the SVG.
set -euo pipefail
cd "$(dirname "$0")/../src/res/icons"
id=org.camflash.CamFlashAgent
# Call the real ImageMagick even when a wrapper named convert comes first in PATH.
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
for size in 16 22 24 32 48 64 128 256; do
    "$convert" -background none -density 384 "$id.svg" -resize "${size}x${size}" -depth 8 -strip \
        -define png:exclude-chunks=date,time "PNG32:$id-$size.png"
done
