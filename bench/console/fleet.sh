#!/usr/bin/env bash
# The console's questions about the updaters: DAYS outcomes of CODES clinics written to a private
# folder, their index built, then the first page's clinics to look at and a package's adoption
# answered with the outcome files moved away.
#   bench/console/fleet.sh [BUILD_DIR] [CODES] [DAYS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:-$here/build}
codes=${2:-2000}
days=${3:-30}

# scripts/bench builds every benchmark once, then says so.
[ -n "${HALVIO_BENCH_BUILT:-}" ] || "$here/scripts/build" "$build_dir" console_fleet_bench

root=$(mktemp -d /tmp/halvio-bench-fleet.XXXXXX)
trap 'rm -rf "$root"' EXIT
"$build_dir/bin/console_fleet_bench" "$root" "$codes" "$days"
