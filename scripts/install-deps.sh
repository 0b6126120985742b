#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this machine lacks to build, run and test Orvelle.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang clang-format libtsan2 lld
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl1-mesa-dev
  qtbase5-dev libqt5sql5-sqlite
  libspdlog-dev nlohmann-json3-dev libzip-dev libxlsxwriter-dev
  xvfb xauth x11-utils imagemagick rsync sqlite3 xdg-utils
  # The check of an installation: the menu entry's and the software centre's validators, and dpkg-shlibdeps,
  # with which cpack names the libraries the Debian package needs.
  desktop-file-utils appstream dpkg-dev
  # The destination tests mount exFAT, FAT and NTFS images through FUSE where the machine allows it.
  fuse3 exfat-fuse exfatprogs fusefat dosfstools ntfs-3g
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
