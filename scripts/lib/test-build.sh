# The sanitized test build's configuration (build-test/), shared by
# scripts/test and scripts/fuzz: the fuzz harnesses are part of that build,
# so running them by hand builds exactly what CI builds. Sourced, not run.
#
# clang when it is there (scripts/setup installs it): it compiles the
# sanitized tree in about three quarters of GCC's CPU time, and only a clang
# build holds the fuzz harnesses.
vantuo_test_build_args=(-DVANTUO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVANTUO_BUILD_BENCH=OFF)
if command -v clang >/dev/null && command -v clang++ >/dev/null; then
  vantuo_test_build_args=(-DCMAKE_C_COMPILER="$(command -v clang)" -DCMAKE_CXX_COMPILER="$(command -v clang++)"
    "${vantuo_test_build_args[@]}")
fi

# Whether the configured build in $1 holds the fuzz harnesses (grep reads
# the whole list: with pipefail, an early exit would fail ninja).
vantuo_build_has_harnesses() {
  ninja -C "$1" -t targets all 2>/dev/null | grep '^fuzz_all:' >/dev/null
}
