#!/bin/sh
# Installs the Debian packages that building and testing zarnutil need,
# but only those that are missing. Safe to run again; never asks questions.
set -e
packages="g++ clang libclang-rt-dev cmake make pkg-config libgtest-dev libzip-dev libdtl-dev libxxhash-dev libedit-dev patch util-linux mandoc groff-base bc libssl-dev nlohmann-json3-dev libre2-dev time chromium-headless-shell libgumbo-dev libmimalloc-dev"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing missing packages:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends $missing
