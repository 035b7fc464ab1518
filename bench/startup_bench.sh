#!/bin/sh
# Start-up time of kestrelnote over an empty vault: milliseconds from process start to
# the first painted main window, as printed by --print-startup-time.
#   bench/startup_bench.sh [path/to/kestrelnote] [runs]
# The first run creates the vault (database, keys); the others open it. Runs on the
# offscreen platform unless QT_QPA_PLATFORM says otherwise (use xvfb-run -a for X).
set -eu
app=${1:-build/bin/kestrelnote}
runs=${2:-15}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export KESTRELNOTE_DATA_DIR="$dir/data" KESTRELNOTE_SECRET_STORE=file \
  KESTRELNOTE_KEYCHAIN_SERVICE="kn-startup-bench-$$" XDG_CONFIG_HOME="$dir/config" \
  XDG_RUNTIME_DIR="$dir/run" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
mkdir -p "$dir/run" && chmod 700 "$dir/run"

first=$("$app" --print-startup-time)
: > "$dir/times"
i=0
while [ "$i" -lt "$runs" ]; do
  "$app" --print-startup-time >> "$dir/times"
  i=$((i + 1))
done
sort -n "$dir/times" | awk -v first="$first" '
  { t[NR] = $1 }
  END {
    median = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "startup (empty vault): first run %.1f ms (creates it); %d runs: min %.1f ms, median %.1f ms\n", first, NR, t[1], median
  }'
