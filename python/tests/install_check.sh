#!/bin/sh
# Installs the build into a scratch prefix and imports the package from there alone: the module
# must find libkxvideo.so through its run path, not through the build tree.
set -eu
build="$1"
python="$2"
scratch="$3"
rm -rf "$scratch"
cmake --install "$build" --prefix "$scratch" > /dev/null
site=$(find "$scratch" -type d -name kxvideo -path '*-packages/*' | head -n 1)
[ -n "$site" ] || { echo "no installed kxvideo package under $scratch"; exit 1; }
cd "$scratch"
env -u LD_LIBRARY_PATH PYTHONPATH="$(dirname "$site")" "$python" -c "
import kxvideo, numpy as np
assert kxvideo.__file__.startswith('$scratch'), kxvideo.__file__
frame = kxvideo.generate('bars100', 720, 576, 'uyvy')
assert kxvideo.qc(kxvideo.uyvy(frame)).colourBars.status == 2
print('installed kxvideo', kxvideo.__version__, 'imports and runs')
"
