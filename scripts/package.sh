#!/usr/bin/env bash
# Builds the Debian package dist/vorlenvpn_<version>_amd64.deb: installs what
# is missing, builds from a copy of the tracked files (the clone gets no
# build leftovers beside dist/), and checks the result with lintian,
# desktop-file-validate and appstreamcli. The AppStream screenshots, to be
# published under VORLENVPN_SCREENSHOT_URL, land in dist/screenshots/ (they
# are rendered in a private network namespace, so only as root).
set -euo pipefail
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then
  exec sudo --preserve-env=VORLEN_DIST_DIR bash "$0" "$@"
fi
top=$(cd "$(dirname "$0")/.." && pwd)
dist=${VORLEN_DIST_DIR:-$top/dist}
"$top/scripts/install-deps.sh" "$top/scripts/packages.txt" "$top/scripts/packages-deb.txt"

version=$(sed -n 's/^project(VorlenVPN VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
changelog=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
if [ "$version" != "$changelog" ]; then
  echo "package: CMakeLists.txt says version $version, debian/changelog $changelog: add a changelog entry" >&2
  exit 1
fi

work=$(mktemp -d /tmp/vorlenvpn-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
src=$work/vorlenvpn-$version
mkdir "$src"
if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
  # Tracked and new (not ignored) files, as they are in the working tree.
  (cd "$top" && git ls-files -z --cached --others --exclude-standard \
     | tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$src"
else
  tar -C "$top" --exclude=./build --exclude=./dist --exclude=./obj-* -cf - . | tar -xf - -C "$src"
fi

(cd "$src" && dpkg-buildpackage -b -us -uc -j"$(nproc)")
mkdir -p "$dist"
deb=vorlenvpn_${version}_amd64.deb
cp "$work/$deb" "$dist/"
cp "$work"/vorlenvpn-dbgsym_"${version}"_amd64.*deb "$dist/" 2>/dev/null || true

echo "== lintian"
lintian --fail-on error,warning --display-info --info "$dist/$deb"
echo "== desktop-file-validate and appstreamcli"
tree=$work/contents
dpkg-deb -x "$dist/$deb" "$tree"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
appstreamcli validate --no-net --pedantic "$tree"/usr/share/metainfo/*.metainfo.xml

if [ "$(id -u)" -eq 0 ] && command -v xvfb-run >/dev/null; then
  echo "== screenshots"
  cmake --build "$src"/obj-* --target screenshots >/dev/null
  mkdir -p "$dist/screenshots"
  for shot in $(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$tree"/usr/share/metainfo/*.metainfo.xml); do
    cp "$src"/obj-*/"$shot" "$dist/screenshots/"
  done
fi
echo "package: $dist/$deb"
