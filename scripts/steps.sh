# Sourced by the other scripts: short step lines on the terminal, the long output of each step in a
# log file that a failure points to.

# The log folder, under the build folder unless KESTROVA_LOG_DIR names another.
log_dir=${KESTROVA_LOG_DIR:-${KESTROVA_BUILD_DIR:-build}/logs}

# step <script> <text>: one line that says what happens now.
step() {
  printf '%s: %s\n' "$1" "$2"
}

# logged <script> <log file> <command...>: runs the command with its output appended to the log (which
# the script empties when it starts). On failure it shows where the output went and the lines that
# tell why, and ends the script with the command's exit code.
logged() {
  local script=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  local status=0
  "$@" >>"$log" 2>&1 || status=$?
  if ((status == 0)); then
    return 0
  fi
  failed "$script" "$log" "$status" "$*"
}

# failed <script> <log file> <exit code> <what>: says what failed, shows the end of its output and
# ends the script with that exit code.
failed() {
  local script=$1 log=$2 status=$3 what=$4
  printf '%s: failed (exit code %s): %s\n' "$script" "$status" "$what" >&2
  printf '%s: the whole output is in %s; its end:\n' "$script" "$log" >&2
  # A build names its failed step with "FAILED:"; the lines from the first such one say most.
  if grep -q '^FAILED: ' "$log"; then
    sed -n '/^FAILED: /,$p' "$log" | head -n 60 >&2
  else
    tail -n 25 "$log" >&2
  fi
  exit "$status"
}
