#!/bin/sh
# Installs the Debian packages the build needs when any is missing (as root), or prints the
# command to run. The library itself needs only the C++ standard library; these serve the
# command-line tool (CLI11, nlohmann-json, libpng, FFmpeg's libraries), the codec provider, the
# Python package (pybind11, numpy), the tests (real clips and photographs from imageio and
# scikit-image, ffmpeg as a peer, pytest, Dask, Chromium for the report) and the benchmarks.
set -e
missing=""
need() { # $1 package, $2 file that shows it is installed
  [ -e "$2" ] || missing="$missing $1"
}
need cmake /usr/bin/cmake
need ninja-build /usr/bin/ninja
need g++ /usr/bin/g++
need libgtest-dev /usr/include/gtest/gtest.h
need libgmock-dev /usr/include/gmock/gmock.h
need libbenchmark-dev /usr/include/benchmark/benchmark.h
need libcli11-dev /usr/include/CLI/CLI.hpp
need nlohmann-json3-dev /usr/include/nlohmann/json.hpp
need libpng-dev /usr/include/png.h
need zlib1g-dev /usr/include/zlib.h
need pkg-config /usr/bin/pkg-config
need binutils /usr/bin/nm
need ffmpeg /usr/bin/ffmpeg
need libavformat-dev /usr/include/x86_64-linux-gnu/libavformat/avformat.h
need libavcodec-dev /usr/include/x86_64-linux-gnu/libavcodec/avcodec.h
need libavutil-dev /usr/include/x86_64-linux-gnu/libavutil/avutil.h
need libswscale-dev /usr/include/x86_64-linux-gnu/libswscale/swscale.h
need time /usr/bin/time
need python3-numpy /usr/lib/python3/dist-packages/numpy/__init__.py
need pybind11-dev /usr/include/pybind11/pybind11.h
need python3-pybind11 /usr/lib/python3/dist-packages/pybind11/__init__.py
need python3-pytest /usr/lib/python3/dist-packages/pytest/__init__.py
need python3-distributed /usr/lib/python3/dist-packages/distributed/__init__.py
need python3-imageio /usr/lib/python3/dist-packages/imageio/resources/images/cockatoo.mp4
need python3-skimage /usr/lib/python3/dist-packages/skimage/data/camera.png
need chromium /usr/bin/chromium
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = "0" ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $missing
else
  echo "missing packages:$missing"
  echo "run: sudo apt-get install -y$missing"
  exit 1
fi
