#!/usr/bin/env bash
# Installs every package the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  libboost-dev libssl-dev nlohmann-json3-dev libsqlite3-dev libargon2-dev
  libspdlog-dev libfmt-dev libexpat1-dev libcurl4-openssl-dev zlib1g-dev liburing-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # clang and libFuzzer for fuzz/: clang 14 cannot compile libstdc++ 12's
  # <expected>, which every module uses.
  clang-16 libclang-rt-16-dev
  curl openssl
  litmus rclone cadaver
  chromium fonts-noto-cjk
  nginx
)

missing=()
# Node.js and npm build and test the web client. A system Node.js of any
# version is kept (Debian 12's is 18); npm comes with it or from Debian.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  # Wait for another apt run instead of failing on its lock.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# The web client's tools (Vite 8, vitest 3) need Node.js 20.19 or newer.
# With an older system Node.js, the one pinned by web/tools/node's lock file
# (by version and checksum) is installed there with npm;
# scripts/web-node puts it first in PATH for the build and the tests.
root="$(cd "$(dirname "$0")/.." && pwd)"
new_enough='const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'
tools="$root/web/tools/node"
if ! node -e "$new_enough" && ! cmp -s "$tools/package-lock.json" "$tools/node_modules/.pellix-lock"; then
  (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$tools/package-lock.json" "$tools/node_modules/.pellix-lock"
fi
"$root/scripts/web-node" node -e "$new_enough" ||
  { echo "install-deps: no Node.js 20.19 or newer for the web client (see web/tools/node)" >&2; exit 1; }

# The web client's build and test tools, exactly as web/package-lock.json
# pins them, inside web/node_modules (nothing global).
web="$root/web"
if ! cmp -s "$web/package-lock.json" "$web/node_modules/.pellix-lock"; then
  (cd "$web" && "$root/scripts/web-node" npm ci --no-audit --no-fund --loglevel=error)
  cp "$web/package-lock.json" "$web/node_modules/.pellix-lock"
fi
