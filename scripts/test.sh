#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, then runs pytest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
cd "$ROOT"
exec "$VENV/bin/python" -m pytest -q "$@"
