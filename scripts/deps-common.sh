# Shared by the scripts that build the launcher's dependencies from Debian's source packages
# (build-curl, build-mingw-deps); sourced, not run. The scripts keep their builds in a cache
# outside the clone, so that a second build on the same machine reuses them, and take a lock
# there while they build.

# The cache folder (created): $LAUNCHER_DEPS_CACHE if set, else /var/cache/launcher-deps when it
# can be written, else ${XDG_CACHE_HOME:-~/.cache}/launcher-deps.
deps_cache_dir() {
  local cache
  if [[ -n "${LAUNCHER_DEPS_CACHE:-}" ]]; then
    cache=$LAUNCHER_DEPS_CACHE
  elif mkdir -p /var/cache/launcher-deps 2>/dev/null && [[ -w /var/cache/launcher-deps ]]; then
    cache=/var/cache/launcher-deps
  else
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/launcher-deps
  fi
  mkdir -p "$cache"
  echo "$cache"
}

# The first 12 hex digits of the SHA-256 of the files' contents together: the key of a build
# recipe, so that changing a script builds afresh.
deps_files_key() {
  cat "$@" | sha256sum | cut -c1-12
}

# The names of the .dsc files of the newest versions that the source package lists offer for
# the source packages, one a line (e.g. curl_7.88.1-10+deb12u15.dsc), or nothing when apt-get
# does not know one of them. One apt-get call for all: each takes a second or so.
deps_source_dsc() {
  apt-get source --print-uris -qq "$@" 2>/dev/null | awk '$2 ~ /\.dsc$/ { print $2 }'
}

# The version part of a .dsc file name (without epoch): curl_7.88.1-10.dsc -> 7.88.1-10.
deps_dsc_version() {
  local version=${1#*_}
  echo "${version%.dsc}"
}

# The version of an installed Debian package, or nothing when it is not installed.
deps_installed_version() {
  dpkg-query -W -f='${Status} ${Version}\n' "$1" 2>/dev/null |
    awk '$1 == "install" && $3 == "installed" { print $4 }'
}

# deps_run LOG COMMAND...: runs the command with its output in LOG; on failure shows the end of
# the log on standard error and fails.
deps_run() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "failed: $*" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
}

# deps_unpack_source PACKAGE DSC FOLDER: downloads the source package of that .dsc into the
# current folder and unpacks it, with Debian's patches applied, into FOLDER (which must not
# exist yet).
deps_unpack_source() {
  local package=$1 dsc=$2 folder=$3
  deps_run "$package-download.log" \
    apt-get source -qq --download-only "$package=$(deps_dsc_version "$dsc")" || return 1
  deps_run "$package-unpack.log" dpkg-source -x "$dsc" "$folder"
}
