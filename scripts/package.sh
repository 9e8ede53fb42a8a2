#!/usr/bin/env bash
# Builds the Debian packages into dist/: kovra-q580 (the console, kovra-factory, the device's
# units, environment file, udev rule and plans) and kovra-sim, for the device (armhf,
# cross-built) and for a PC (amd64).
#
#   bash scripts/package.sh                 both architectures
#   bash scripts/package.sh --arch amd64    one (amd64 or armhf)
#
# The packaging is deploy/debian: it is laid out as debian/ in a work folder beside the
# built packages (dist/.work/ARCH) and built there by dpkg-buildpackage from this tree, so
# the tree gets no build litter. The version is `git describe` of the tree, made a Debian
# version: 1.0+git42.g1a2b3c4 (tag 1.0, or the project's version where there is no tag, then
# the commits since it and the commit). Installs what it needs the first time (debhelper;
# for armhf what scripts/cross-armhf.sh installs). Environment: KOVRA_DIST (default dist/),
# KOVRA_JOBS.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dist=${KOVRA_DIST:-$top/dist}
jobs=${KOVRA_JOBS:-6}
archs=(armhf amd64)
case "${1:-}" in
  "") ;;
  --arch)
    case "${2:-}" in
      amd64 | armhf) archs=("$2") ;;
      *) echo "package: --arch takes amd64 or armhf" >&2; exit 2 ;;
    esac ;;
  *) echo "usage: $0 [--arch amd64|armhf]" >&2; exit 2 ;;
esac
build_arch=$(dpkg --print-architecture)

# ---- what the build needs
need=()
for p in $(sed 's/#.*//' "$top/scripts/packages/packaging.txt"); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "package: installing ${need[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
for arch in "${archs[@]}"; do
  [ "$arch" = "$build_arch" ] || bash "$top/scripts/cross-armhf.sh" --install-only
done

# ---- the version
project_version=$(sed -n 's/^project([a-z0-9_]* VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
if described=$(git -C "$top" describe --tags --long --dirty --match '[0-9v]*' 2>/dev/null); then
  base=${described%%-*}
  base=${base#v}
  rest=${described#*-}
else
  described=$(git -C "$top" describe --always --dirty)
  base=$project_version
  rest="$(git -C "$top" rev-list --count HEAD)-g$described"
fi
# rest: COMMITS-gHASH[-dirty]
version="$base+git${rest%%-*}.${rest#*-}"
version=${version//-dirty/.dirty}
echo "package: version $version"

# ---- build each architecture
mkdir -p "$dist"
for arch in "${archs[@]}"; do
  t0=$(date +%s)
  work=$dist/.work/$arch
  rm -rf "$work"
  mkdir -p "$work/kovra-q580"
  cp -r "$top/deploy/debian" "$work/kovra-q580/debian"
  cat >"$work/kovra-q580/debian/changelog" <<CHANGES
kovra-q580 ($version) unstable; urgency=medium

  * Built from $(git -C "$top" describe --always --dirty --tags).

 -- KOVRA-Q580 developers <kovra-q580@example.com>  $(date -R)
CHANGES
  cross=()
  [ "$arch" = "$build_arch" ] || cross=(-a "$arch")
  echo "package: building $arch in $work (log: $work/build.log)"
  if ! (cd "$work/kovra-q580" &&
    KOVRA_SRC="$top" DEB_BUILD_OPTIONS="nocheck noddebs parallel=$jobs" \
      dpkg-buildpackage -b -us -uc "${cross[@]}") >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    echo "package: the $arch build failed (whole log: $work/build.log)" >&2
    exit 1
  fi
  for deb in "$work"/*_"$arch".deb; do
    name=$(basename "$deb")
    rm -f "$dist/${name%%_*}"_*_"$arch".deb # an older version's
    mv "$deb" "$dist/"
    echo "package: $dist/$name"
  done
  echo "package: $arch done after $(($(date +%s) - t0)) s"
done
