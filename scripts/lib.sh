# Sourced by the scripts: the project's root, the job count, its version and step lines.
# shellcheck shell=bash
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${QUILLON_JOBS:-$(nproc)}
# The one version, as project() in CMakeLists.txt gives it.
projectVersion() {
  sed -n 's/^project(Quillon VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt"
}
# A line that says what starts, and when, so a CI log shows what each part costs.
step() { echo "== ${0##*/}: $* (at ${SECONDS} s)" >&2; }
# Configures and builds a preset of CMakePresets.json (the targets named, else all).
buildPreset() {  # buildPreset <preset> [target...]
  local preset=$1; shift
  cmake --preset "$preset" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" -j "$jobs" --target "$@"
  else
    cmake --build --preset "$preset" -j "$jobs"
  fi
}
