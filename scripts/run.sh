#!/usr/bin/env bash
# Builds Tarnel (Release, in build/) and starts the desktop window; the window starts its own local
# backend when nothing answers on 127.0.0.1:8765. Without a display it runs under a virtual one.
# `scripts/run.sh --headless` starts only the local API server (tarnel-backend) instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_BUILD_TESTS=OFF -DTARNEL_BUILD_BENCH=OFF
cmake --build build

if [ "${1:-}" = "--headless" ]; then
  shift
  exec build/bin/tarnel-backend "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/TarnelDesktopPreview
fi
exec build/bin/TarnelDesktopPreview
