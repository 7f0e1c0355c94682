#!/usr/bin/env bash
# The one test command: installs what the build and tests need when it is missing
# (tools/install_deps.sh), runs the quick checks (format, shellcheck), builds every
# configuration (Linux, Linux with sanitizers, the fuzz run, 32-bit Windows with its unit
# tests) with warnings as errors and runs every test, the Windows ones under Wine; then builds
# the packages and checks them, and runs clang-tidy. Run it from anywhere, as yourself: it
# asks for root, through sudo, only to install packages. A step that fails does not stop the
# others that need nothing of it; the last lines (tools/report_skips.sh) say what failed,
# what did not run and what was skipped, and the status is 1 if anything failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

# The tests' Python scripts import modules beside them: their caches must not land in the
# sources.
export PYTHONDONTWRITEBYTECODE=1
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

failed=()
not_run=()
# Runs a step; a failure is noted, with its status, for the last lines.
step() {  # what, then the command
  local what=$1 status=0
  shift
  "$@" || status=$?
  ((status == 0)) || failed+=("$what: status $status")
  return "$status"
}
# The last lines, and the command's status.
report() {
  local args=()
  local what
  for what in "${failed[@]}"; do args+=(--failed "$what"); done
  for what in "${not_run[@]}"; do args+=(--not-run "$what"); done
  tools/report_skips.sh "${args[@]}"
}

# What an earlier run left must not be read as this one's.
rm -f build/*/Testing/Temporary/junit.xml build/package_check_skips.txt

presets=(windows windows-unit release asan fuzz)
if ! step "installing the packages (tools/install_deps.sh)" tools/install_deps.sh; then
  not_run+=("every build and test: the packages they need are missing")
  report
  exit 1
fi
step "the quick checks (tools/quick_checks.sh)" tools/quick_checks.sh

# Windows first: the release tests run the same suites against its exes. Each tree keeps
# JOINT_WERROR in its cache, so a build made here later stays as strict as it was tested.
built=()
configured=()
for preset in "${presets[@]}"; do
  echo "== $preset: configure, build, test"
  if ! step "$preset: configure" cmake --preset "$preset" -DJOINT_WERROR=ON; then
    not_run+=("$preset: its build and tests, as it did not configure")
    continue
  fi
  configured+=("$preset")
  if ! step "$preset: build" cmake --build --preset "$preset"; then
    not_run+=("$preset: its tests, as it did not build")
    continue
  fi
  built+=("$preset")
  step "$preset: tests" ctest --preset "$preset"
done

# Whether every preset named was built (or configured) above.
all_in() {  # list name, then presets
  local -n list=$1
  local preset
  shift
  for preset in "$@"; do
    [[ " ${list[*]} " == *" $preset "* ]] || return 1
  done
}
# The packages are made from the release and windows builds.
if ! all_in built release windows; then
  not_run+=("the packages and their check: the release or the windows build failed")
elif step "the packages (tools/package.sh)" tools/package.sh; then
  step "the package check (packaging/check_packages.sh)" packaging/check_packages.sh
else
  not_run+=("the package check: the packages were not made")
fi

# clang-tidy reads the compile commands of the release and fuzz trees.
if all_in configured release fuzz; then
  step "clang-tidy (tools/tidy.sh)" tools/tidy.sh
else
  not_run+=("clang-tidy: the release or the fuzz tree did not configure")
fi

report
