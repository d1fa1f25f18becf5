#!/usr/bin/env bash
# Installs the dependencies and builds the five release libraries into build/release/lib.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release -DTN_BUILD_BENCH=ON
cmake --build "$top/build/release" -j "$(nproc)"
echo "libraries (with the codec and vision libraries' modules beside them): $top/build/release/lib"
