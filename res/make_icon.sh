#!/usr/bin/env bash
# Draws the program icon (a globe under a magnifying glass) at 48, 32 and 16 pixels with
# ImageMagick from plain primitives, drawn at 48 px and scaled. The PNGs are kept in the
# repository; run this again only to change the icon.
set -euo pipefail
cd "$(dirname "$0")"

for n in 48 32 16; do
  convert -size 48x48 xc:none \
    -fill '#1f5fa8' -stroke '#123c6e' -strokewidth 2 -draw 'roundrectangle 1,1 46,46 8,8' \
    -fill '#e8f1fb' -stroke '#e8f1fb' -strokewidth 1 -draw 'circle 21,21 21,6' \
    -fill none -stroke '#1f5fa8' -strokewidth 2 \
    -draw 'ellipse 21,21 6,15 0,360' -draw 'line 6,21 36,21' \
    -draw 'line 8,14 34,14' -draw 'line 8,28 34,28' \
    -stroke '#f2a51a' -strokewidth 4 -draw 'circle 30,30 30,38' \
    -strokewidth 6 -draw 'line 36,36 43,43' \
    -resize "${n}x${n}" -depth 8 -strip -define png:exclude-chunks=date,time "icon_${n}.png"
done

# The same three images as the Windows icon resource (the build without PNG support loads it).
convert icon_48.png icon_32.png icon_16.png lirabo.ico
