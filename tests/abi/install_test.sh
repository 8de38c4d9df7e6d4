#!/bin/sh
# Installs the build into a scratch prefix, then builds an application against it twice:
# through find_package(KXVideo) and through pkg-config.
set -eu
build="$1"
src="$2"
scratch="$3"
rm -rf "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
cmake -S "$src/consumer" -B "$scratch/app" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" > /dev/null
cmake --build "$scratch/app" > /dev/null
LD_LIBRARY_PATH="$scratch/prefix/lib" "$scratch/app/app"
flags=$(PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig" pkg-config --cflags --libs kxvideo)
cc "$src/consumer/app.c" $flags -o "$scratch/app-pc"
LD_LIBRARY_PATH="$scratch/prefix/lib" "$scratch/app-pc"
"$scratch/prefix/bin/kxvideo" --version
