#!/usr/bin/env bash
# Cross-builds the third-party libraries of the Windows program (static,
# x86_64-w64-mingw32, posix thread model) from Debian's source packages.
#
#   scripts/third_party/build-mingw.sh [ROOT]     (ROOT defaults to build/third_party)
#
# ROOT/apt        private apt configuration with deb-src entries; the system's
#                 lists stay untouched
# ROOT/downloads  upstream tarballs, checked against the hashes of the signed
#                 Sources index
# ROOT/mingw64    the install prefix that CMake searches (cmake/libraries.cmake)
# ROOT/mingw64/stamps/NAME  what was built: tarball, its hash and the recipe's
#                 hash; a library whose stamp matches is skipped
#
# Only the upstream tarball is built, without Debian's patches. The index is read
# once; delete ROOT/apt to take Debian's newer versions. Each library logs to
# ROOT/logs/NAME.log; a failure prints its tail.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
root=${1:-$repo/build/third_party}
mkdir -p "$root"
# The physical path: checkouts that reach one shared folder through links must
# agree on it, or each would see the others' builds as stale and redo them.
root=$(cd "$root" && pwd -P)
prefix=$root/mingw64
triple=x86_64-w64-mingw32
jobs=${VEXLO_THIRD_PARTY_JOBS:-1}         # compilers per library
parallel=${VEXLO_THIRD_PARTY_PARALLEL:-3} # libraries at once
mkdir -p "$root/apt/lists/partial" "$root/apt/cache" "$root/downloads" "$root/src" \
  "$root/logs" "$prefix/stamps" "$prefix/include" "$prefix/lib"

# One run at a time per ROOT (two configures of the same tree may overlap).
exec 9>"$root/.lock"
flock 9

# The compilers, through ccache when the build uses it.
launcher=${CMAKE_C_COMPILER_LAUNCHER:-}
cc=$triple-gcc-posix
export CC="${launcher:+$launcher }$cc" AR=$triple-ar RANLIB=$triple-ranlib
export CFLAGS="-O2" CPPFLAGS="" LDFLAGS=""

toolchain=$root/mingw64-toolchain.cmake
cat >"$toolchain.new" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
cmp -s "$toolchain.new" "$toolchain" && rm "$toolchain.new" || mv "$toolchain.new" "$toolchain"

cmake_common=(
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
  ${launcher:+-DCMAKE_C_COMPILER_LAUNCHER=$launcher}
)
autotools_common=(--host=$triple --prefix="$prefix" --disable-shared --enable-static)

apt_opts=(
  -o Dir::Etc::SourceList="$root/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$root/apt/lists" -o Dir::Cache="$root/apt/cache"
  -o Debug::NoLocking=1
)
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)

# Debian's mirror, for the release this machine runs.
write_sources() {
  local suite mirror=http://deb.debian.org/debian security=http://deb.debian.org/debian-security
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  {
    echo "deb-src [signed-by=$keyring] $mirror $suite main"
    echo "deb-src [signed-by=$keyring] $mirror $suite-updates main"
    echo "deb-src [signed-by=$keyring] $security $suite-security main"
  } >"$root/apt/sources.list"
}

apt_updated=0
apt_update() {
  [ $apt_updated -eq 1 ] && return
  write_sources
  echo "third-party: reading Debian's source index" >&2
  apt-get "${apt_opts[@]}" -qq update >"$root/logs/apt-update.log" 2>&1 ||
    { tail -20 "$root/logs/apt-update.log" >&2; exit 1; }
  apt_updated=1
}

# Fills orig[PACKAGE] with "URI FILE SHA256" of each package's upstream tarball,
# reading the index once (one apt-get for all: each call costs a while).
declare -A orig
read_index() {
  local uri file size hash
  orig=()
  while read -r uri file size hash; do
    orig[${file%%_*}]="${uri//\'/} $file $hash"
  done < <(apt-get "${apt_opts[@]}" -qq source --print-uris "$@" 2>/dev/null |
    awk '$2 ~ /\.orig\.tar\.[a-z0-9]+$/')
}

# Sets $tarball_uri, $tarball, $tarball_hash for source package $1.
locate() {
  [ -n "${orig[$1]:-}" ] || { echo "third-party: no source package $1 in Debian's index" >&2; exit 1; }
  read -r tarball_uri tarball tarball_hash <<<"${orig[$1]}"
}

fetch() {
  local dest=$root/downloads/$tarball
  if [ -f "$dest" ] && [ "SHA256:$(sha256sum "$dest" | cut -d' ' -f1)" = "$tarball_hash" ]; then
    return
  fi
  rm -f "$dest"
  /usr/lib/apt/apt-helper "${apt_opts[@]}" download-file "$tarball_uri" "$dest" "$tarball_hash" \
    >>"$log" 2>&1 || { tail -20 "$log" >&2; echo "third-party: download of $tarball failed" >&2; exit 1; }
}

# Unpacks the tarball into a fresh folder and enters it.
unpack() {
  local dir=$root/src/$1
  rm -rf "$dir" && mkdir -p "$dir"
  tar -xf "$root/downloads/$tarball" -C "$dir" --strip-components=1
  cd "$dir"
}

# For recipe build_$2 of source package $1, prints "URI STAMP" when it must
# run, nothing when its stamp matches.
check() {
  local pkg=$1 name=$2
  locate "$pkg"
  want="$tarball $tarball_hash recipe:$( (declare -f "build_$name"; cat "$toolchain"; echo "$CFLAGS") | sha256sum | cut -c1-16)"
  [ -f "$prefix/stamps/$name" ] && [ "$(cat "$prefix/stamps/$name")" = "$want" ] || echo "$tarball_uri $want"
}

# Fetches and builds library $1; $2 is what check printed.
build() {
  local name=$1 start
  read -r tarball_uri tarball tarball_hash _ <<<"$2"
  local stamp=${2#* }
  log=$root/logs/$name.log
  start=$(date +%s)
  : >"$log"
  fetch
  (unpack "$name" && "build_$name") >>"$log" 2>&1 ||
    { tail -30 "$log" >&2; echo "third-party: $name failed, log: $log" >&2; return 1; }
  rm -rf "$root/src/$name"
  echo "$stamp" >"$prefix/stamps/$name"
  echo "third-party: $name done in $(($(date +%s) - start)) s" >&2
}

cmake_build() { # source dir, extra cache entries, then optionally --target T...
  local src=$1 defs=() targets=()
  shift
  while [ $# -gt 0 ] && [ "$1" != --target ]; do defs+=("$1") && shift; done
  [ $# -gt 0 ] && shift && targets=(--target "$@")
  cmake -S "$src" -B _build "${cmake_common[@]}" "${defs[@]}"
  cmake --build _build -j"$jobs" "${targets[@]}"
}

# --- recipes ---------------------------------------------------------------

build_jpeg() { # libjpeg-turbo's libjpeg API with its SIMD (nasm); no programs
  cmake_build . -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm -DWITH_CRT_DLL=ON \
    --target jpeg-static
  install -m 644 _build/libjpeg.a "$prefix/lib/"
  install -m 644 _build/jconfig.h jerror.h jmorecfg.h jpeglib.h "$prefix/include/"
}

build_png() {
  cmake_build . -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -Dld-version-script=OFF -DZLIB_USE_STATIC_LIBS=ON
  cmake --install _build
}

build_gif() { # giflib ships a plain Makefile: the library is seven files
  local f
  for f in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray; do
    $CC $CFLAGS -Wno-format-truncation -c "$f.c" -o "$f.o"
  done
  rm -f libgif.a
  $AR rcs libgif.a ./*.o
  install -m 644 libgif.a "$prefix/lib/"
  install -m 644 gif_lib.h "$prefix/include/"
}

build_lzma() { # xz-utils: liblzma only
  cmake_build . -DBUILD_SHARED_LIBS=OFF --target liblzma
  install -m 644 _build/liblzma.a "$prefix/lib/"
  install -m 644 src/liblzma/api/lzma.h "$prefix/include/"
  rm -rf "$prefix/include/lzma" && cp -r src/liblzma/api/lzma "$prefix/include/"
}

build_freetype() { # no HarfBuzz, Brotli, bzip2 or PNG; the system's zlib (its own copy would clash)
  cmake_build . -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_REQUIRE_ZLIB=ON -DZLIB_USE_STATIC_LIBS=ON
  cmake --install _build
}

build_mpg123() { # libmpg123 only, through upstream's CMake port
  cmake -S ports/cmake -B _build "${cmake_common[@]}" -DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF
  cmake --build _build -j"$jobs" --target libmpg123
  install -m 644 _build/src/libmpg123/libmpg123.a "$prefix/lib/"
  install -m 644 _build/src/libmpg123/mpg123.h src/libmpg123/fmt123.h "$prefix/include/"
}

build_speex() { # libspeex only
  ./configure "${autotools_common[@]}" --disable-binaries --disable-oggtest
  make -j"$jobs" -C libspeex
  make -C libspeex install
  make -C include install
}

build_speexdsp() { # the resampler and preprocessing of Speex
  ./configure "${autotools_common[@]}" --disable-examples
  make -j"$jobs" -C libspeexdsp
  make -C libspeexdsp install
  make -C include install
}

# Which libraries need building (serially: it reads the index), then up to
# three at a time, one compiler each: their configure steps are serial, so
# overlapping them keeps two cores busy without crowding a shared machine.
# The longest first.
libraries=(xz-utils:lzma libjpeg-turbo:jpeg mpg123:mpg123 freetype:freetype libpng1.6:png
  speex:speex speexdsp:speexdsp giflib:gif)
packages=("${libraries[@]%%:*}")
ls "$root/apt/lists"/*Sources* >/dev/null 2>&1 || apt_update
read_index "${packages[@]}"
if [ ${#orig[@]} -lt ${#packages[@]} ]; then # an index older than Debian's pool
  apt_update
  read_index "${packages[@]}"
fi
todo=()
for spec in "${libraries[@]}"; do
  want=$(check "${spec%%:*}" "${spec#*:}") || exit 1
  [ -n "$want" ] && todo+=("${spec#*:}") && declare "want_${spec#*:}=$want"
done
[ ${#todo[@]} -eq 0 ] && exit 0
echo "third-party: building ${todo[*]} for $triple into $prefix (logs in $root/logs)" >&2
start=$(date +%s)
running=0 failed=0
for name in "${todo[@]}"; do
  if [ $running -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  want_var=want_$name
  build "$name" "${!want_var}" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ $failed -eq 0 ] || { echo "third-party: failed" >&2; exit 1; }
echo "third-party: all built in $(($(date +%s) - start)) s" >&2
