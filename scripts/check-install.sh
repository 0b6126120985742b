#!/usr/bin/env bash
# Checks what an installation puts on a Linux desktop, from a build directory (build/ by default):
#  1. `cmake --install` into a temporary prefix: the program's folder, the command in bin/, the menu entry, the
#     icons at the usual sizes and the software centre's description; the entry and the description pass
#     desktop-file-validate and appstreamcli validate, and the installed command runs.
#  2. The Debian package that cpack makes: it names the libraries and Qt plug-ins the program needs, installs
#     with `apt-get install ./orvelle_*.deb`, `orvelle --version` then runs, and an ordinary user's
#     `orvelle list` works on copies of the databases of that user's own. The package is removed
#     again afterwards (with root rights: sudo when not run as root).
#   scripts/check-install.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
id=org.orvelle.Orvelle
version="$(sed -n 's/^project(Orvelle VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

fail() {
  echo "check-install: $*" >&2
  exit 1
}

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

# 1. The install tree
cmake --install "$build" --prefix "$stage/usr" >/dev/null
prefix="$stage/usr"
for file in lib/orvelle/orvelle lib/orvelle/database/sourceData.sqlite lib/orvelle/database/cruiseData.sqlite \
            lib/orvelle/database/localData.sqlite lib/orvelle/style/ui.css lib/orvelle/help/Orvelle_manual.pdf \
            lib/orvelle/help/cruise_import.xlsx lib/orvelle/icons/help.png lib/orvelle/icons/orvelle.png \
            "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"; do
  [ -f "$prefix/$file" ] || fail "the install tree lacks $file"
done
for size in 16 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$icon" ] || fail "the install tree lacks the ${size}x${size} icon"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "$icon is not ${size}x${size}"
done
[ -L "$prefix/bin/orvelle" ] || fail "bin/orvelle is not a link to the program in lib/orvelle"
[ "$("$prefix/bin/orvelle" --version)" = "orvelle $version" ] || fail "the installed command does not run"
desktop-file-validate "$prefix/share/applications/$id.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"
grep -q "^Exec=orvelle$" "$prefix/share/applications/$id.desktop" || fail "the menu entry does not start orvelle"
grep -q "^Icon=$id$" "$prefix/share/applications/$id.desktop" || fail "the menu entry names another icon"

# 2. The Debian package
rm -f "$build"/orvelle_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/orvelle_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no Debian package"
deb="${debs[0]}"
depends="$(dpkg-deb --field "$deb" Depends)"
for needed in libqt6widgets6 libqt6sql6 libqt6sql6-sqlite qt6-qpa-plugins libspdlog libzip; do
  [[ "$depends" == *"$needed"* ]] || fail "the package does not depend on $needed (Depends: $depends)"
done
contents="$(dpkg-deb --contents "$deb")"
[[ "$contents" == *"./usr/share/orvelle/cruiseData.sqlite"* ]] ||
  fail "the package does not carry the fresh package-record database aside"
if [[ "$contents" == *"./usr/lib/orvelle/database/cruiseData.sqlite"* ]]; then
  fail "the package would replace the user's package records on an upgrade"
fi

installed_before=0
if dpkg-query -W -f='${Status}' orvelle 2>/dev/null | grep -q "install ok installed"; then
  installed_before=1
fi
cleanup_package() {
  if [ "$installed_before" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq orvelle >/dev/null || true
    # The databases the package's installation made are no files of the package.
    $sudo rm -f /usr/lib/orvelle/database/cruiseData.sqlite /usr/lib/orvelle/database/localData.sqlite
    $sudo rmdir -p /usr/lib/orvelle/database 2>/dev/null || true
  fi
  rm -rf "$stage"
}
trap cleanup_package EXIT
(cd "$build" && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
  --reinstall "./$(basename "$deb")" >/dev/null)
[ "$(command -v orvelle)" = /usr/bin/orvelle ] || fail "apt-get installed no orvelle command"
[ "$(orvelle --version)" = "orvelle $version" ] || fail "the installed orvelle --version does not run"
[ -f /usr/lib/orvelle/database/cruiseData.sqlite ] || fail "installing made no package-record database"
# The installed databases belong to root: an ordinary user works on copies of their own, made at the first
# start in the place for application data.
user_data="$(mktemp -d)"
chmod 0777 "$user_data"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(runuser -u nobody --)
fi
"${as_user[@]}" env XDG_DATA_HOME="$user_data" orvelle list >/dev/null ||
  fail "an ordinary user cannot open the installed program's databases"
[ -f "$user_data/Orvelle/database/cruiseData.sqlite" ] && [ -f "$user_data/Orvelle/database/localData.sqlite" ] ||
  fail "an ordinary user got no databases of their own"
rm -rf "$user_data"
echo "check-install: the install tree, the menu entry, the description and the Debian package are in order"
