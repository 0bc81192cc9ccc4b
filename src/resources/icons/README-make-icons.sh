#!/usr/bin/env bash
# Makes the tool bar pictures and the emblem from the Tango icon theme (public domain,
# Debian package tango-icon-theme), ImageMagick and rsvg-convert (librsvg2-bin). Run from this folder:
#   bash README-make-icons.sh
set -euo pipefail
T=/usr/share/icons/Tango
S=$T/16x16
O=${1:-.}

# Tango's folders are grey-blue; ours are yellow: turn the blue front yellow, then tint the
# grey back and the inside the same way.
yellow() {
  local tmp
  tmp=$(mktemp -d)
  convert "$1" -channel RGB -modulate 100,160,8 +channel "$tmp/a.png"
  convert "$tmp/a.png" -alpha off -colorspace gray +level-colors '#8f6500','#f6e08a' "$tmp/b.png"
  convert "$tmp/a.png" "$tmp/b.png" -channel RGB -fx '(saturation<0.12 && lightness<0.80) ? v : u' \
    +channel "$2"
  rm -r "$tmp"
}

# A white page with a grey edge and dark text lines, drawn from (x0,y0) to (x1,y1).
page() {
  local x0=$1 y0=$2 x1=$3 y1=$4 y lines=""
  for ((y = y0 + 2; y <= y1 - 1; y += 2)); do
    lines+="line $((x0 + 2)),$y $((x1 - 1)),$y "
  done
  PAGE=(-stroke '#888a85' -strokewidth 1 -fill white -draw "rectangle $x0.5,$y0.5 $x1.5,$y1.5"
        -stroke '#555753' -draw "$lines")
}

cp $S/places/user-trash.png "$O/trash.png"
cp $S/devices/media-floppy.png "$O/floppy.png"
yellow $S/actions/document-open.png "$O/import.png"
cp $S/apps/help-browser.png "$O/about.png"
cp $S/apps/accessories-text-editor.png "$O/entry.png"
cp $S/mimetypes/x-office-drawing.png "$O/query-contact.png"
yellow $S/status/folder-open.png "$O/restore.png"
cp $S/apps/internet-web-browser.png "$O/map.png"

# A question mark between braces.
convert -size 16x16 xc:none -font DejaVu-Sans-Bold -pointsize 11 -fill '#204a87' \
  -gravity center -annotate +0+0 '{?}' "$O/query-name.png"

# A page with a red arrow bending down into a floppy disk.
page 0 0 8 10
convert -size 16x16 xc:none "${PAGE[@]}" \
  \( $S/devices/media-floppy.png -resize 9x9 \) -geometry +7+7 -composite \
  -stroke '#cc0000' -strokewidth 1.5 -fill none -draw 'path "M 4,4.5 L 11.5,4.5 L 11.5,7"' \
  -stroke none -fill '#cc0000' -draw 'polygon 9,6.5 14,6.5 11.5,9.5' "$O/export.png"

# An open hand holding up a page.
page 4 0 12 9
convert -size 16x16 xc:none "${PAGE[@]}" \
  -stroke '#8f5902' -strokewidth 0.8 -fill '#fcc890' \
  -draw 'path "M 0.5,11 L 5,10.5 L 8.5,9 C 10,8.5 10.5,9.5 9.5,10.2 L 7.5,11.5 L 14.5,11 C 15.5,11 15.5,12.8 14.5,12.8 L 11,13 L 14,13.2 C 14.8,13.4 14.6,14.8 13.8,14.8 L 5,15.3 L 0.5,15.3 Z"' \
  "$O/query-product.png"

# A window with a blue title bar holding a table.
convert -size 16x16 xc:none -stroke '#555753' -fill white -draw 'rectangle 0.5,1.5 15.5,14.5' \
  -stroke none -fill '#3465a4' -draw 'rectangle 1,2 15,4' -fill '#d3d7cf' -draw 'rectangle 1,5 15,6' \
  -stroke '#babdb6' -draw 'line 1,9 15,9' -draw 'line 1,12 15,12' -draw 'line 5,5 5,14' \
  -draw 'line 10,5 10,14' "$O/table.png"

# The emblem: the address book with the globe in front of it, at twice the size it is shown.
tmp=$(mktemp -d)
rsvg-convert -w 180 -h 180 $T/scalable/mimetypes/x-office-address-book.svg -o "$tmp/book.png"
rsvg-convert -w 104 -h 104 $T/scalable/apps/internet-web-browser.svg -o "$tmp/globe.png"
convert -size 226x194 xc:none "$tmp/book.png" -geometry +8+6 -composite \
  "$tmp/globe.png" -geometry +118+88 -composite "$O/emblem.png"
rm -r "$tmp"
