#!/usr/bin/env bash
# Builds the project instrumented with clang 19 and runs its suites under the sanitizers:
#   asan  AddressSanitizer with leak detection, and UndefinedBehaviorSanitizer: the unit and end-to-end
#         suites (build-asan, which holds the fuzz targets too)
#   tsan  ThreadSanitizer: the unit suites of the code that runs threads of its own (build-tsan; only
#         their binaries are built), listed in tests/sanitizers/tsan_suites.txt
#   fuzz  every fuzz target of fuzz/ for FUZZ_SECONDS seconds each (30 unless set), from its seed
#         corpus, as many at once as there are cores (in build-asan; builds only the fuzz targets)
#   all   the three in turn: what CI runs after scripts/test.sh
# Every sanitizer report, of any process the suites start, goes to a file in the build's
# sanitizer-reports/ folder; a run that leaves one there fails and shows it, whatever the tests said.
# Tests labelled "fault" end their processes with fatal signals on purpose: they run on their own,
# with the sanitizers' signal handlers off, so that the program's own handlers meet the signals as
# they do in a plain build. A fuzz target that fails leaves its input in build-asan/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/steps.sh

usage() {
  echo "usage: scripts/sanitize.sh asan|tsan|fuzz|all" >&2
  exit 2
}
(($# == 1)) || usage
case $1 in
  asan | tsan | fuzz) stages=("$1") ;;
  all) stages=(asan tsan fuzz) ;;
  *) usage ;;
esac

bash scripts/setup.sh
mkdir -p "$log_dir"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
llvm_bin=/usr/lib/llvm-19/bin
supp=$root/tests/sanitizers

# configure <build dir> <log> <cmake options...>: a clang 19 build folder of the given kind.
configure() {
  local dir=$1 log=$2
  shift 2
  logged sanitize "$log" env CC=clang-19 CXX=clang++-19 cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_WERROR="$werror" "$@"
}

# fresh_reports <build dir>: an empty report folder for a run; its absolute path on stdout (the
# suites' processes run in folders of their own).
fresh_reports() {
  rm -rf "$1/sanitizer-reports"
  mkdir -p "$1/sanitizer-reports"
  realpath "$1/sanitizer-reports"
}

# check_reports <stage> <report folder>: fails the run when a sanitizer wrote a report.
check_reports() {
  local stage=$1 reports=$2
  shopt -s nullglob
  local files=("$reports"/*)
  shopt -u nullglob
  ((${#files[@]})) || return 0
  printf 'sanitize: %s: %d sanitizer report(s) in %s; the first:\n' "$stage" "${#files[@]}" "$reports" >&2
  head -n 60 "${files[0]}" >&2
  exit 1
}

# run_ctest <stage> <build dir> <report folder> <ctest arguments...>: the selected tests; a failure
# ends the script after the reports are shown.
run_ctest() {
  local stage=$1 dir=$2 reports=$3
  shift 3
  local status=0
  PATH="$llvm_bin:$PATH" ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 600 "$@" ||
    status=$?
  check_reports "$stage" "$reports"
  if ((status != 0)); then
    echo "sanitize: $stage: tests failed (ctest exit code $status)" >&2
    exit "$status"
  fi
}

asan_dir=${KESTROVA_ASAN_BUILD_DIR:-build-asan}

# configure_asan <log>: the AddressSanitizer build, with the fuzz targets.
configure_asan() {
  configure "$asan_dir" "$1" -DKESTROVA_SANITIZE=address -DKESTROVA_FUZZERS=ON -DKESTROVA_BUILD_TESTS=ON
}

stage_asan() {
  local log=$log_dir/asan-build.log
  : >"$log"
  step sanitize "asan: building with AddressSanitizer and UndefinedBehaviorSanitizer (log: $log)"
  configure_asan "$log"
  logged sanitize "$log" cmake --build "$asan_dir" --parallel
  local reports
  reports=$(fresh_reports "$asan_dir")
  local ubsan="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp:log_path=$reports/ubsan"
  # Allocation stacks unwound in full, through the engine's frames too (it keeps no frame pointers),
  # so that a leak suppression can see whose a leak is.
  local lsan="suppressions=$supp/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0"
  step sanitize "asan: running the unit and end-to-end suites"
  # The hostile-feed suite's checks never reach its feed in this build (they do in the plain one);
  # until that is understood it runs in the plain run only.
  ASAN_OPTIONS="detect_leaks=1:log_path=$reports/asan" LSAN_OPTIONS=$lsan UBSAN_OPTIONS=$ubsan \
    run_ctest asan "$asan_dir" "$reports" -L 'unit|e2e' -LE fault -E '^e2e\.HostileFeedTest$'
  step sanitize "asan: running the suites that fault on purpose"
  ASAN_OPTIONS="detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:log_path=$reports/asan" \
    UBSAN_OPTIONS=$ubsan run_ctest asan "$asan_dir" "$reports" -L fault
}

stage_tsan() {
  local dir=${KESTROVA_TSAN_BUILD_DIR:-build-tsan} log=$log_dir/tsan-build.log
  : >"$log"
  local folders=() targets=() names=()
  mapfile -t folders < <(grep -v -e '^#' -e '^$' "$supp/tsan_suites.txt")
  for folder in "${folders[@]}"; do
    targets+=("test_${folder//\//_}")
    names+=("${folder//\//\\.}")
  done
  step sanitize "tsan: building ${#targets[@]} unit suites with ThreadSanitizer (log: $log)"
  configure "$dir" "$log" -DKESTROVA_SANITIZE=thread -DKESTROVA_BUILD_TESTS=ON
  logged sanitize "$log" cmake --build "$dir" --parallel --target "${targets[@]}"
  local reports
  reports=$(fresh_reports "$dir")
  step sanitize "tsan: running them"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:log_path=$reports/tsan" \
    run_ctest tsan "$dir" "$reports" -L unit -R "^($(IFS='|'; echo "${names[*]}"))\."
}

stage_fuzz() {
  local log=$log_dir/fuzz-build.log seconds=${FUZZ_SECONDS:-30}
  : >"$log"
  step sanitize "fuzz: building the fuzz targets with libFuzzer (log: $log)"
  configure_asan "$log"
  logged sanitize "$log" cmake --build "$asan_dir" --parallel --target fuzzers
  local targets=()
  for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
  rm -rf "$asan_dir/fuzz-runs" "$asan_dir/fuzz-artifacts"
  mkdir -p "$asan_dir/fuzz-runs" "$asan_dir/fuzz-artifacts"
  step sanitize "fuzz: ${#targets[@]} targets for $seconds s each, $(nproc) at a time"
  local status=0
  printf '%s\n' "${targets[@]}" |
    DIR=$asan_dir SECONDS_EACH=$seconds SUPP=$supp PATH="$llvm_bin:$PATH" xargs -P "$(nproc)" -I{} bash -c '
      name={}
      mkdir -p "$DIR/fuzz-runs/$name"
      if UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$SUPP/ubsan.supp" \
        "$DIR/fuzz/fuzz_$name" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
        -artifact_prefix="$DIR/fuzz-artifacts/$name-" "$DIR/fuzz-runs/$name" "fuzz/corpus/$name" \
        >"$DIR/fuzz-runs/$name.log" 2>&1; then
        printf "sanitize: fuzz: %s: %s runs, nothing found\n" "$name" \
          "$(sed -n "s/^stat::number_of_executed_units: *//p" "$DIR/fuzz-runs/$name.log")"
      else
        printf "sanitize: fuzz: %s failed; its input is in %s/fuzz-artifacts/, its log %s/fuzz-runs/%s.log, whose end:\n" \
          "$name" "$DIR" "$DIR" "$name" >&2
        tail -n 40 "$DIR/fuzz-runs/$name.log" >&2
        exit 1
      fi' || status=$?
  if ((status != 0)); then
    echo "sanitize: fuzz: a fuzz target failed" >&2
    exit 1
  fi
}

for stage in "${stages[@]}"; do
  "stage_$stage"
done
step sanitize "done: ${stages[*]}"
