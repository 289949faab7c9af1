#!/usr/bin/env bash
# The main job: installs what is missing, builds, then simulates a shipped scene and
# writes its outputs under out/. Extra arguments go to `vornukit simulate`.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
cd "$ROOT"
exec "$VENV/bin/vornukit" simulate data/scenes/flag_in_wind.json --frames 180 --abc --out out/flag_in_wind "$@"
