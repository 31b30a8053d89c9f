#!/usr/bin/env bash
# The presets as the vendor runs them, configured from the source tree into folders of the test's own:
# the release profile refuses to configure without the vendor's public key unless the vendor says that
# the release is unsigned, and the tools preset builds the vendor's tools without the updater.
#   BuildProfiles.sh SOURCE_DIR
set -euo pipefail
source_dir=${1:?source folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source_dir"
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Loopback hosts: the profile only needs all four given, and nothing here is ever built to run.
hosts=(-DHALVIO_OFFICE_SERVER=127.0.0.1:28080 -DHALVIO_INTERNAL_ADDRESS=127.0.0.2:28080
    -DHALVIO_SECOND_PUBLIC_ADDRESS=127.0.0.3:28080 -DHALVIO_PUBLIC_WEB_HOST=127.0.0.4:28080)
key=-DHALVIO_VENDOR_PUBLIC_KEY=11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=

# name | expected exit (0 configured, 1 refused) | a text the output must hold | extra values
cases=(
    "no-key|1|needs HALVIO_VENDOR_PUBLIC_KEY|"
    "key|0|Updates signed by the vendor key 11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=|$key"
    "unsigned|0|Unsigned release (HALVIO_UNSIGNED_RELEASE=ON)|-DHALVIO_UNSIGNED_RELEASE=ON"
    "unsigned-off|1|needs HALVIO_VENDOR_PUBLIC_KEY|-DHALVIO_UNSIGNED_RELEASE=OFF"
    "both|1|contradict each other|$key -DHALVIO_UNSIGNED_RELEASE=ON"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name expected text extra <<<"$entry"
    status=0
    # shellcheck disable=SC2086 # extra is a list of values
    cmake --preset release -B "$work/$name" "${hosts[@]}" $extra >"$work/$name.out" 2>&1 || status=$?
    [ "$status" -eq 0 ] || status=1
    # CMake wraps its messages: the text is looked for in the output joined into one line.
    joined=$(tr -s ' \n' ' ' <"$work/$name.out")
    if [ "$status" != "$expected" ]; then
        fail "release $name: exit $status, expected $expected"
        cat "$work/$name.out"
    elif [[ "$joined" != *"$text"* ]]; then
        fail "release $name: the output does not say '$text'"
        cat "$work/$name.out"
    else
        echo "ok: release $name"
    fi
done

# The tools preset: no key, no host, and its build target makes the tools and not the updater (the
# commands ninja would run, read without running them).
if ! cmake --preset tools -B "$work/tools" >"$work/tools.out" 2>&1; then
    fail "the tools preset does not configure"
    cat "$work/tools.out"
else
    made=$(ninja -C "$work/tools" -t commands vendor-tools | grep -o ' -o bin/[^ ]*' | sort)
    expected=$(printf ' -o bin/%s\n' make-package update-service workstation-listener)
    if [ "$made" = "$expected" ]; then
        echo "ok: tools preset"
    else
        fail "the tools build makes: $made"
    fi
fi
[ "$failures" -eq 0 ]
