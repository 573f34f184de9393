# Sourced by scripts/package, its parts (debian, tarballs, windows) and scripts/test-packages:
# reproducible archives, and the Debian roots the release is built and tried in.
# shellcheck shell=bash
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
version=$(projectVersion)
[ -n "$version" ] || { echo "${0##*/}: no version in CMakeLists.txt" >&2; exit 1; }
# Every archive's times: the last commit's unless set (the Debian packages take theirs from
# debian/changelog, as a distribution's build of the source package does).
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
export TZ=UTC LC_ALL=C.UTF-8
# Where the parts keep their staging folders, and the Debian roots.
work=$root/build/package
roots=$root/build/roots
mirror=${QUILLON_DEBIAN_MIRROR:-http://deb.debian.org/debian}

settime() { find "$@" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }
# tarball <output> <folder> <name>: a reproducible .tar.gz of <folder>'s entry <name>
# (times SOURCE_DATE_EPOCH, owners root, members in name order, gzip without name or time).
tarball() {
  settime "$2/$3"
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
      --format=posix --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
      -C "$2" -cf - "$3" | gzip -9n >"$1"
}
# zipTree <output> <folder> <name>: the same as a .zip (members in name order, no extra fields).
zipTree() {
  settime "$2/$3"
  rm -f "$1"
  (cd "$2" && find "$3" | LC_ALL=C sort | zip -q -X -9 -D -@ "$1")
}
# run <log> <command...>: the command's output goes to the log, shown (its end) on failure.
run() {
  local log=$1; shift
  "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "${0##*/}: failed: $* (log: $log)" >&2; exit 1; }
}

# --- Debian roots --------------------------------------------------------------------------
# build/roots/<suite> is a minbase Debian made once with debootstrap and never changed; every
# other root starts as a copy of one of them. A root's commands run in a mount namespace of
# their own (proc and dev mounted there), so nothing stays mounted when they end.
inRoot() {  # inRoot <root> <command...>: as root, in a clean environment
  local dir=$1; shift
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  unshare --mount --fork sh -c 'mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" &&
    exec chroot "$0" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      LC_ALL=C.UTF-8 TZ=UTC DEBIAN_FRONTEND=noninteractive "$@"' "$dir" "$@"
}
baseRoot() {  # baseRoot <suite>: build/roots/<suite>, made when missing
  local suite=$1 dir=$roots/$1
  [ ! -f "$dir/.quillon-ready" ] || return 0
  step "debootstrap $suite (once)"
  rm -rf "$dir" "$dir.new"
  mkdir -p "$roots"
  run "$roots/$suite.log" debootstrap --variant=minbase "$suite" "$dir.new" "$mirror"
  # (debootstrap can leave the root's /proc mounted.)
  ! mountpoint -q "$dir.new/proc" || umount "$dir.new/proc"
  mv "$dir.new" "$dir"
  touch "$dir/.quillon-ready"
}
freshRoot() {  # freshRoot <name> <suite>: build/roots/<name>, a new copy of the suite's root
  baseRoot "$2"
  rm -rf "${roots:?}/$1"
  cp -a "$roots/$2" "$roots/$1"
  rm -f "$roots/$1/.quillon-ready"
}
# keptRoot <name> <suite> <key> <setup command...>: a copy of the suite's root set up by the
# command (in the root), kept while <key> (what the command installs) stays the same.
keptRoot() {
  local name=$1 suite=$2 key=$3; shift 3
  [ "$(cat "$roots/$name/.quillon-key" 2>/dev/null)" != "$key" ] || return 0
  step "setting up the root $name"
  freshRoot "$name" "$suite"
  run "$roots/$name.log" inRoot "$roots/$name" "$@"
  echo "$key" >"$roots/$name/.quillon-key"
}
# The source tree as git knows it (committed or not, ignored files left out), into <folder>.
copySources() {
  rm -rf "$1"
  mkdir -p "$1"
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$root/$f" ] && printf '%s\0' "$f"; done |
    tar -C "$root" --null -cf - -T - | tar -xf - -C "$1"
}
# The binary packages debian/control declares, one name a line.
debianPackages() { sed -n 's/^Package: *//p' "$root/debian/control"; }
# presetArgs <preset>: a configure preset of CMakePresets.json as cmake options (-B and the
# cache variables, its parents' included), for a CMake older than presets (Debian 11's 3.18).
presetArgs() {
  python3 - "$root/CMakePresets.json" "$1" <<'PY'
import json, sys
presets = {p["name"]: p for p in json.load(open(sys.argv[1]))["configurePresets"]}
def resolved(name):
    preset = presets[name]
    merged = {"cacheVariables": {}}
    for parent in reversed([preset["inherits"]] if isinstance(preset.get("inherits"), str)
                           else preset.get("inherits", [])):
        base = resolved(parent)
        merged["cacheVariables"].update(base["cacheVariables"])
        merged.update({k: v for k, v in base.items() if k != "cacheVariables"})
    merged.update({k: v for k, v in preset.items() if k != "cacheVariables"})
    merged["cacheVariables"].update(preset.get("cacheVariables", {}))
    return merged
preset = resolved(sys.argv[2])
args = ["-B", preset["binaryDir"].replace("${presetName}", sys.argv[2])]
if "toolchainFile" in preset:
    args.append("-DCMAKE_TOOLCHAIN_FILE=" + preset["toolchainFile"].replace("${sourceDir}", "."))
args += ["-D%s=%s" % item for item in sorted(preset["cacheVariables"].items())]
print(" ".join(args))
PY
}
