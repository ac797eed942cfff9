#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail
packages=(
  cmake make g++ pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev liblzma-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 xvfb xauth fonts-wqy-microhei imagemagick x11-utils
  # open fonts for device text: metric twins of the usual Windows families, and more
  fonts-liberation fonts-dejavu-core
  libcairo2-dev python3
  # decoding libraries (natively; scripts/third_party/build-mingw.sh cross-builds
  # them from Debian's sources for the Windows program, with nasm, bzip2 and xz)
  libjpeg62-turbo-dev libpng-dev libgif-dev libfreetype-dev
  libmpg123-dev libspeex-dev libspeexdsp-dev libjpeg-turbo-progs
  nasm bzip2 xz-utils
  # a private sound server, its recorder and a clicker: the Windows sound check hears Vexlo.exe
  pulseaudio pulseaudio-utils sox xdotool
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
