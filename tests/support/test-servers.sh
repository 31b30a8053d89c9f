# The private Firebird servers of a test run, on loopback ports chosen free (sourced by scripts/test
# and by tests/support/in-own-network).
#   start_test_servers ROOT   starts them under ROOT and exports HALVIO_TEST_FB_* for the suites
#   stop_test_servers ROOT    stops them and removes ROOT
# Three servers: one accepting the updater's first password, one only its fall-back password, and
# one accepting neither, so that every branch of the connection at start meets a real refusal.

test_servers_repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

export HALVIO_TEST_FB_MAIN_PASSWORD=rkv5218
export HALVIO_TEST_FB_FALLBACK_PASSWORD=quillbarn
export HALVIO_TEST_FB_REFUSING_PASSWORD=refused-by-design

free_loopback_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

start_one_test_server() {
    local root=$1 password=$2 port
    port=$(free_loopback_port) || return 1
    "$test_servers_repository/scripts/firebird-server" start "$root" "$port" "$password" >&2 || return 1
    echo "127.0.0.1/$port"
}

start_test_servers() {
    local root=$1
    HALVIO_TEST_FB_MAIN=$(start_one_test_server "$root/main" "$HALVIO_TEST_FB_MAIN_PASSWORD")
    HALVIO_TEST_FB_FALLBACK=$(start_one_test_server "$root/fallback" "$HALVIO_TEST_FB_FALLBACK_PASSWORD")
    HALVIO_TEST_FB_REFUSING=$(start_one_test_server "$root/refusing" "$HALVIO_TEST_FB_REFUSING_PASSWORD")
    export HALVIO_TEST_FB_MAIN HALVIO_TEST_FB_FALLBACK HALVIO_TEST_FB_REFUSING
}

stop_test_servers() {
    local root=$1 name
    # Side by side: each takes a second or two to end.
    for name in main fallback refusing; do
        "$test_servers_repository/scripts/firebird-server" stop "$root/$name" &
    done
    wait || true
    rm -rf "$root"
}
