#!/bin/sh
# Regenerates every raster icon from logo.svg. The outputs are kept in the
# repository so a build needs no image tools; run this after changing the
# logo. Needs ImageMagick (convert) and python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
app="$here/icons/app"
web="$here/icons/web"
mkdir -p "$app" "$web"

render() { # size output
  convert -background none -density 1536 "$here/logo.svg" -resize "$1x$1" -strip \
    -define png:exclude-chunks=date,time PNG32:"$2"
}

for size in 16 24 32 48 64 128 256 512; do render "$size" "$app/velmo-$size.png"; done

# The ICO carries six sizes, the ICNS the sizes macOS looks for.
convert "$app/velmo-16.png" "$app/velmo-24.png" "$app/velmo-32.png" "$app/velmo-48.png" \
  "$app/velmo-64.png" "$app/velmo-256.png" "$here/icons/velmo.ico"
python3 - "$app" <<'PY'
import struct, sys, pathlib
app = pathlib.Path(sys.argv[1])
# ICNS: "icns" + total length, then (type, length incl. 8-byte header, PNG data).
entries = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512)]
body = b""
for kind, size in entries:
    png = (app / f"velmo-{size}.png").read_bytes()
    body += kind + struct.pack(">I", len(png) + 8) + png
(app.parent / "velmo.icns").write_bytes(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
# icons/app holds what is installed and embedded in the executable (32, 128,
# 256); the other sizes only fed the ICO and ICNS.
rm -f "$app/velmo-16.png" "$app/velmo-24.png" "$app/velmo-48.png" "$app/velmo-64.png" "$app/velmo-512.png"

# Files the front end serves from its public directory.
render 512 "$web/logo.png"
render 32 "$web/favicon-32.png"
render 192 "$web/icon-192.png"
render 180 "$web/apple-touch-icon.png"
