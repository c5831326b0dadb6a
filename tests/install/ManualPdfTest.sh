#!/usr/bin/env bash
# The manual is built into a PDF with its pages, where the tray's Help opens it.
# usage: ManualPdfTest.sh BUILD_DIR
set -euo pipefail
pdf="$1/bin/HB4 Manual.pdf"
[[ -s "$pdf" ]] || { echo "FAIL: no $pdf" >&2; exit 1; }
pages=$(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }')
[[ "$pages" -ge 3 ]] || { echo "FAIL: $pages pages" >&2; exit 1; }
pdftotext "$pdf" - | grep -F "Troubleshooting" >/dev/null || { echo "FAIL: text missing" >&2; exit 1; }
echo "manual: $pages pages"
