#!/bin/sh
# Installs the Debian packages the build needs when any is missing (as root), or prints the
# command to run. The library itself needs only the C++ standard library; these serve the
# command-line tool (CLI11, nlohmann-json, libpng), the tests and the benchmarks.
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
