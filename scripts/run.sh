#!/usr/bin/env bash
# Installs what is needed, builds the release variant and starts the server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
(cd web && ../scripts/web-node npm run --silent build)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target pellix
exec build/pellix
