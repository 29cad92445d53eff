#!/usr/bin/env bash
# Builds the per-block instruction profile plugin for qemu-user 7.2 (plugin API v1).
# usage: build.sh [OUT_DIR]   (default: build/insnprofile); prints the plugin's path
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-build/insnprofile}
mkdir -p "$out"
cc -shared -fPIC -O2 -Wall -Wextra -Werror -o "$out/libinsnprofile.so" "$here/insnprofile.c" -lpthread
echo "$out/libinsnprofile.so"
