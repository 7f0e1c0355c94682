#!/usr/bin/env bash
# Builds the release packages into build/packages: joint-server_VERSION_amd64.deb and
# joint-server-VERSION-linux-x86_64.tar.gz for Linux, joint-server-VERSION-win32.zip for
# Windows, and SHA256SUMS for all three. Needs what tools/test_all.sh installs. One commit
# makes the same bytes wherever it is built (packaging/check_reproducible.sh): every time in
# the packages is its last commit's (SOURCE_DATE_EPOCH, unless set already), in UTC.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH TZ=UTC
# CPack gives the members of the .deb the modes of files it makes, which the umask sets.
umask 0022
# A package of an earlier version must not linger beside the new ones and their sums.
rm -rf build/packages
for workflow in package-linux package-windows; do
  echo "== $workflow"
  cmake --workflow --preset "$workflow"
done
cd build/packages
rm -rf _CPack_Packages
sha256sum -- *.deb *.tar.gz *.zip >SHA256SUMS
echo "== build/packages"
ls -l
