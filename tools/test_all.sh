#!/usr/bin/env bash
# The one test command: installs what the build and tests need when it is missing
# (tools/install_deps.sh), builds every configuration (Linux, Linux with sanitizers, the fuzz
# run, 32-bit Windows with its unit tests) and runs every test, the Windows ones under Wine;
# then builds the packages and checks them, and runs clang-format and clang-tidy. Run it from
# anywhere, as yourself: it asks for root, through sudo, only to install packages.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_deps.sh

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# Windows first: the release tests run the same suites against its exes.
for preset in windows windows-unit release asan fuzz; do
  echo "== $preset: configure, build, test"
  cmake --workflow --preset "$preset"
done

tools/package.sh
packaging/check_packages.sh

tools/lint.sh
echo "== all checks passed"
