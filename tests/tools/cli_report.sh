#!/bin/sh
# The HTML reports of kxvideo qc and kxvideo compare, opened in a headless chromium: see
# report_browser.py. The screenshots stay in the scratch folder of the build tree.
set -u
exec /usr/bin/python3 "$(dirname "$0")/report_browser.py" "$1" "$2"
