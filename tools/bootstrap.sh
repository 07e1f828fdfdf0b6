#!/usr/bin/env bash
# Installs what is missing (Debian 12 packages), builds, and then starts the program or runs every test.
#   tools/bootstrap.sh run     build Karvelo (the program alone) and start it
#   tools/bootstrap.sh test    build everything (tests, benchmarks, tools) and run every test (CTest)
#   tools/bootstrap.sh sanitize build with AddressSanitizer and UndefinedBehaviorSanitizer and run every test
set -euo pipefail
mode=${1:-run}
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          googletest libbenchmark-dev libjpeg-dev liblnk-utils xvfb xauth breeze-icon-theme python3-xlrd
          poppler-utils libqt6svg6 openbox)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
    $sudo_cmd apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q "${missing[@]}"
fi

jobs=$(nproc)
# CI builds treat every compiler warning as an error; a developer build only shows them.
werror=OFF
[ "${CI:-}" = true ] && werror=ON
build() { # build <dir> <target> <cmake args...>
    local dir=$1 target=$2; shift 2
    cmake -S "$root" -B "$dir" -G Ninja -DKARVELO_WERROR="$werror" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" --target "$target"
}

case "$mode" in
run)
    # The program and what it needs at run time (the demo network beside it); the tests, benchmarks and tools
    # are built by `test`.
    build "$root/build" karvelo -DCMAKE_BUILD_TYPE=RelWithDebInfo
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display found: starting Karvelo on a virtual display (xvfb-run)."
        exec xvfb-run -a "$root/build/app/karvelo" "${@:2}"
    fi
    exec "$root/build/app/karvelo" "${@:2}"
    ;;
test)
    build "$root/build" all -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 300
    ;;
sanitize)
    build "$root/build-asan" all -DCMAKE_BUILD_TYPE=Debug -DKARVELO_SANITIZE=ON -DKARVELO_BENCHMARKS=OFF
    cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs" --timeout 600
    ;;
*)
    echo "usage: $0 run|test|sanitize" >&2
    exit 2
    ;;
esac
