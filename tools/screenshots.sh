#!/usr/bin/env bash
# Screenshots of every screen and dialog of the station, for looking at the screens as an
# operator sees them. Builds the release preset, then for each screen size starts an X server
# of its own (Xvfb), the simulated bench and a fresh demo station (demo mode, so no password is
# asked), and lets the program open each command in turn (PRV_SCREENSHOTS) and save pictures.
#
#   tools/screenshots.sh [output folder] [size ...]      sizes like 1024x768 (default 1024x768 1600x1000)
#
# The station runs with the parameter "screenshots", so that it runs beside a station already
# started on this machine. Pictures: <output>/<size>/<nn>_<command>.png (default output build/screenshots). The X display
# number is taken from SCREENSHOT_DISPLAY (default 97), the build preset from SCREENSHOT_PRESET
# (default release; SCREENSHOT_NOBUILD=1 takes the programs as built); every process started
# here is ended by its own id.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(readlink -m "${1:-build/screenshots}")
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1024x768 1600x1000)
display=${SCREENSHOT_DISPLAY:-97}
preset=${SCREENSHOT_PRESET:-release}
bin=$root/build/$preset

for tool in Xvfb; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (apt-get install xvfb)" >&2; exit 1; }
done
if [ -z "${SCREENSHOT_NOBUILD:-}" ]; then
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "${SCREENSHOT_JOBS:-8}" --target prv450 prvschema benchsim instrsim
fi

work=$(mktemp -d /tmp/prv-screenshots.XXXXXX)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

for size in "${sizes[@]}"; do
  echo "screenshots: $size"
  station=$work/$size/PRV450 bench=$work/$size/bench
  mkdir -p "$station/Config" "$station/Data" "$station/Reports" "$out/$size"
  rm -f "$out/$size"/*.png
  {
    sed -e "s|@BENCH@|$bench|g" -e "s|@INSTRLIB@|$bin/sim/instrsim/libinstrsim.so|g" \
      -e 's|^Demobetrieb=0|Demobetrieb=1|' -e 's|^\[PROGRAMM\]|[PROGRAMM]\nDatensichernbeiProgrammende=0|' \
      data/demo/KORVELIN.INI
  } | iconv -f UTF-8 -t CP1252 > "$station/Config/KORVELIN.INI"
  "$bin/app/prvschema" --demo "$station/Data/PRV450.qdb"
  "$bin/app/prvschema" --sme "$station/Scripts" >/dev/null
  cp data/reports/*.fr3 "$station/Reports/"

  Xvfb ":$display" -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb-$size.log" 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  "$bin/sim/benchsim/benchsim" --dir "$bench" --die-with-parent >"$work/bench-$size.log" 2>&1 &
  benchpid=$!
  pids+=("$benchpid")
  for _ in $(seq 1 100); do
    grep -q '^benchsim ready' "$work/bench-$size.log" 2>/dev/null && [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
  (cd "$station" && ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} DISPLAY=":$display" QT_QPA_PLATFORM=xcb PRV_BENCH_DIR="$bench" \
    PRV_SCREENSHOTS="$out/$size" timeout 300 "$bin/app/prv450" screenshots) || echo "screenshots: the station ended with $?" >&2
  kill -TERM "$benchpid" "$xvfb" 2>/dev/null || true
  wait "$benchpid" "$xvfb" 2>/dev/null || true
  echo "screenshots: $(ls "$out/$size" | wc -l) pictures in $out/$size"
done
