#!/usr/bin/env bash
# Builds Vorelle (installing missing system packages first) and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
if [[ ! -x build/ui/vorelle ]]; then
    echo "The viewer is not built yet: build/ui/vorelle is missing." >&2
    exit 1
fi
exec build/ui/vorelle
