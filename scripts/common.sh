# Shared set-up for the scripts beside this file: a CPython 3.12 virtual environment with quorvil installed.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

die() {
    echo "error: $*" >&2
    exit 1
}

# CPython 3.12 from $PYTHON, python3.12 on PATH, or pyenv, in that order.
find_python312() {
    local candidate
    for candidate in "${PYTHON:-}" python3.12 "$(pyenv prefix 3.12 2>/dev/null)/bin/python3.12"; do
        [ -n "$candidate" ] && command -v "$candidate" >/dev/null 2>&1 || continue
        if "$candidate" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' 2>/dev/null; then
            command -v "$candidate"
            return
        fi
    done
    die "quorvil needs CPython 3.12, and none was found: no \$PYTHON, no python3.12 on PATH, no 3.12 under pyenv. Install it (for example 'pyenv install 3.12') or set PYTHON=/path/to/python3.12."
}

# make_venv DIR EXTRA_PIP_ARGS...: a 3.12 environment in DIR with quorvil built and installed into it.
make_venv() {
    local venv=$1
    shift
    if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))'; then
        local python
        python=$(find_python312) || exit 1
        rm -rf "$venv"
        "$python" -m venv "$venv"
    fi
    pip_install "$venv" "$@"
}

# pip_install VENV ARGS...: pip's output is shown only when it fails.
pip_install() {
    local venv=$1 log
    shift
    log=$(mktemp)
    if ! "$venv/bin/python" -m pip install --disable-pip-version-check "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        die "pip install $* failed in $venv"
    fi
    rm -f "$log"
}

# GoogleTest comes from Debian's libgtest-dev.
ensure_gtest() {
    [ -f /usr/include/gtest/gtest.h ] && return
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    command -v apt-get >/dev/null 2>&1 || die "GoogleTest is missing: install Debian's libgtest-dev."
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq libgtest-dev >/dev/null
}

# run_cpp_tests BUILD_DIR CMAKE_ARGS...: configure, build and run the C++ unit tests with CTest.
run_cpp_tests() {
    local build=$1
    shift
    ensure_gtest
    pip_install .venv "cmake>=3.20" ninja
    .venv/bin/cmake -S . -B "$build" -G Ninja -DQUORVIL_BUILD_TESTS=ON "$@" >/dev/null
    .venv/bin/cmake --build "$build"
    (cd "$build" && "$repo/.venv/bin/ctest" --output-on-failure)
}

# with_sanitizer_runtime COMMAND...: runs COMMAND with the ASan and UBSan runtimes preloaded, for an
# interpreter that loads the sanitizer build of quorvil. The interpreter is not instrumented, so its own
# allocations are not leak-checked, and PYTHONMALLOC=malloc lets ASan see every Python object as well.
with_sanitizer_runtime() {
    LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)" \
    ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    PYTHONMALLOC=malloc \
        "$@"
}
