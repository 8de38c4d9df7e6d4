#!/bin/sh
# Compares the defined dynamic symbols of the library with the expected export lists.
set -eu
lib="$1"
dir="$2"
expected=$(mktemp)
actual=$(mktemp)
trap 'rm -f "$expected" "$actual"' EXIT
cat "$dir"/*.txt | sed 's/#.*//; s/[[:space:]]*$//' | grep -v '^$' | sort -u > "$expected"
nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVviu]$/ { print $3 }' | sed 's/@.*//' | grep -v '^KXVIDEO_' | sort -u > "$actual"
if ! diff -u "$expected" "$actual"; then
  echo "exported symbols differ from tests/abi/exports/*.txt ('-' expected only, '+' exported only)" >&2
  exit 1
fi
echo "$(wc -l < "$actual") symbols exported, as listed"
