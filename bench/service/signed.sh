#!/usr/bin/env bash
# Signed report exchanges with a catalog of 1,000 published packages of 1 MiB, beside unsigned ones;
# then normal exchanges while 1,000 slow connections trickle their requests.
#   bench/service/signed.sh [BUILD_DIR] [CLIENTS] [SECONDS]
# A signed reply lists at most 64 KiB of manifest (about 770 packages): 600 packages go to every
# clinic and 8 more to each of the 50 clinics, so that 1,000 files are published and each reply
# offers 608 of them. The digests are kept per file, and each clinic's reply with its manifest while
# the catalog stays the same: the first figure says what a signed report costs once the files have
# been read and the clinic's reply built. 2,000 more clinics with entries of their own (the common
# packages only) then report each in turn, more than the kept replies hold, so that every reply is
# built anew: what the first report of a clinic costs.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
build_dir=${1:-$here/build}
clients=${2:-50}
seconds=${3:-10}

bench_build "$build_dir" service_load update-service
bench_start service-signed
service_pid=
bench_stop_own() {
    bench_kill "$service_pid"
}

catalog=$root/catalog
mkdir -p "$catalog/packages" "$catalog/clients" "$root/reports"
head -c 1048576 /dev/urandom >"$root/one-mib"
: >"$catalog/packages.txt"
for i in $(seq 1 600); do
    name=$(printf 'PAQUET_%04d' "$i")
    # One mebibyte each, each different: its first bytes are its name.
    { printf '%s' "$name"; tail -c +12 "$root/one-mib"; } >"$catalog/packages/$(echo "$name" | tr A-Z a-z).zip"
    echo "$name|2026.01.10 10:00:00|Paquet $i" >>"$catalog/packages.txt"
done
n=600
for client in $(seq 1 "$clients"); do
    code=$(printf 'C%04d' "$client")
    printf 'nom=Clinique %s\nescompte=0\nID=%d\n' "$code" "$client" >"$catalog/clients/$code.txt"
    for _ in $(seq 1 8); do
        n=$((n + 1))
        name=$(printf 'PAQUET_%04d' "$n")
        { printf '%s' "$name"; tail -c +12 "$root/one-mib"; } >"$catalog/packages/$(echo "$name" | tr A-Z a-z).zip"
        echo "package=$name|2026.01.10 10:00:00|Paquet $n" >>"$catalog/clients/$code.txt"
    done
done
rotating=2000
for client in $(seq 1 "$rotating"); do
    code=$(printf 'D%04d' "$client")
    printf 'nom=Clinique %s\nescompte=0\nID=%d\n' "$code" "$client" >"$catalog/clients/$code.txt"
done
echo "== catalog: $(ls "$catalog/packages" | wc -l) package files of 1 MiB, $(du -sm "$catalog/packages" | cut -f1) MiB"
"$build_dir/bin/update-service" keygen --private "$root/vendor.key" >/dev/null 2>&1

start_service() {
    rm -f "$root/ready"
    "$build_dir/bin/update-service" --catalog "$catalog" --reports "$root/reports" --listen 127.0.0.1:0 \
        --signing-key "$root/vendor.key" --ready-file "$root/ready" "$@" >>"$root/service.log" 2>&1 &
    service_pid=$!
    for _ in $(seq 100); do [ -f "$root/ready" ] && break; sleep 0.1; done
    [ -f "$root/ready" ] || { cat "$root/service.log"; exit 1; }
    port=$(sed -n '1s/.*://p' "$root/ready")
}

# The clients come from one address and stand for many clinics: the limits per address and per code
# are lifted here, and only here.
start_service --limit connections-per-address=1000 --limit reports-per-address-per-minute=100000000 \
    --limit reports-per-code-per-hour=100000000
status=0
echo "== signed report exchanges: $clients clients for $seconds s (the first reads every package file once)"
"$build_dir/bin/service_load" exchanges 127.0.0.1 "$port" 2 "$clients" signed >/dev/null || true
"$build_dir/bin/service_load" exchanges 127.0.0.1 "$port" "$seconds" "$clients" signed || status=1
find "$root/reports" -type f -delete
echo "== signed report exchanges: $clients clients for $seconds s, $rotating clinics in turn (each reply built anew)"
"$build_dir/bin/service_load" exchanges 127.0.0.1 "$port" "$seconds" "$clients" signed "$rotating" D || status=1
find "$root/reports" -type f -delete
echo "== unsigned report exchanges: $clients clients for $seconds s"
"$build_dir/bin/service_load" exchanges 127.0.0.1 "$port" "$seconds" "$clients" unsigned || status=1
find "$root/reports" -type f -delete
bench_kill "$service_pid"
service_pid=

# The service's own limits, but the reports per address and per code: the timed exchanges all come
# from 127.0.0.1 under one code.
start_service --limit reports-per-address-per-minute=100000000 --limit reports-per-code-per-hour=100000000
echo "== 1000 slow connections (25 per address), then 500 exchanges one after the other"
"$build_dir/bin/service_load" slow 127.0.0.1 "$port" 1000 500 || status=1
exit $status
