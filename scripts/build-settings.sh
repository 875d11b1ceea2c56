# Sourced by scripts/run.sh and scripts/test.sh: how a build folder is configured and the normal
# build's settings. Both commands configure build/ alike, so that either reuses what the other
# built there.

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

configure() { # <dir> <build type> <extra cmake args...>
  local dir=$1 type=$2; shift 2
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
}

# The normal build (GCC). Line tables only (-g1): stack traces and sanitizer reports keep their
# files and lines, while the full debug information of every object, which costs more time than
# the code itself on a two-core machine, is left out. The fuzz corpus is replayed in the
# sanitizer build only, where a bad read is caught.
configure_normal_build() {
  configure build RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DZW_FUZZ_REPLAY=OFF
}
