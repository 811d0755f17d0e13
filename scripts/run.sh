#!/usr/bin/env bash
# Builds the client and starts it. The shipped hosted host is not reachable from a development
# machine, so this runs the client variant that talks to the hosted-application fixture, served over
# HTTPS on loopback with a certificate authority made for this run. Without a display it starts one
# (Xvfb, with openbox and a session bus) and says so. Arguments go to the client. Exits with the
# client's exit code (0 when it ended normally, 101 when it could not start), 130 when interrupted, or
# earlier with a line that names the step that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/setup.sh
build_dir=${KESTROVA_BUILD_DIR:-build}
log=$log_dir/build.log
mkdir -p "$log_dir"
: >"$log"
step run "building the client (log: $log)"
logged run "$log" cmake -S . -B "$build_dir" -G Ninja -DKESTROVA_GTK=ON -DKESTROVA_BUILD_TESTS=ON
logged run "$log" cmake --build "$build_dir" --parallel --target kestrova kestrova-fixture-client

work=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to 30 s for the last process started to write its file.
wait_for() {
  local file=$1 what=$2
  for _ in $(seq 300); do
    [ -s "$file" ] && return 0
    kill -0 "${started[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "run: $what did not start" >&2
  exit 1
}

if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  started+=($!)
  wait_for "$work/display" Xvfb
  export DISPLAY=":$(cat "$work/display")"
  dbus-daemon --session --nofork --print-address=4 4>"$work/bus" >/dev/null 2>&1 &
  started+=($!)
  wait_for "$work/bus" "the session bus"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS
  openbox --sm-disable >/dev/null 2>&1 &
  started+=($!)
  echo "run: no display found; started Xvfb on $DISPLAY. To see the windows:" \
       "DISPLAY=$DISPLAY import -window root shot.png"
fi

/usr/bin/python3 tests/fixtures/hosted/server.py --workdir "$work/fixture" --host-file "$work/host" &
started+=($!)
wait_for "$work/host" "the fixture server"

# In the background, so that an interrupt reaches the traps at once.
KESTROVA_FIXTURE_HOST=$(cat "$work/host") KESTROVA_FIXTURE_CA="$work/fixture/ca.pem" \
  "$build_dir/tests/fixtures/hosted/kestrova-fixture-client" "$@" &
client=$!
started+=("$client")
status=0
wait "$client" || status=$?
exit "$status"
