#!/usr/bin/env bash
# The one test command: installs what the build and tests need when it is missing
# (tools/install_deps.sh), runs the quick checks (format, shellcheck), builds every
# configuration (Linux, Linux with sanitizers, the fuzz run, 32-bit Windows with its unit
# tests) with warnings as errors and runs every test, the Windows ones under Wine; then builds
# the packages and checks them, and runs clang-tidy. Run it from anywhere, as yourself: it
# asks for root, through sudo, only to install packages.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_deps.sh
tools/quick_checks.sh

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# Windows first: the release tests run the same suites against its exes. Each tree keeps
# JOINT_WERROR in its cache, so a build made here later stays as strict as it was tested.
for preset in windows windows-unit release asan fuzz; do
  echo "== $preset: configure, build, test"
  cmake --preset "$preset" -DJOINT_WERROR=ON
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

tools/package.sh
packaging/check_packages.sh

tools/tidy.sh
tools/report_skips.sh
