#!/usr/bin/env bash
# Installs what is missing, builds, and starts Orvelle.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
exec "$root/build/app/orvelle" "$@"
