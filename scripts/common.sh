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

# apt_install PACKAGE WHAT: installs the Debian package that provides WHAT, through sudo unless run as root.
apt_install() {
    local package=$1 what=$2 sudo=()
    command -v apt-get >/dev/null 2>&1 || die "$what is missing: install Debian's $package."
    if [ "$(id -u)" != 0 ]; then
        command -v sudo >/dev/null 2>&1 ||
            die "$what is missing and there is no sudo to install it with: as root, run: apt-get update && apt-get install -y $package"
        sudo=(sudo)
    fi
    echo "installing $package ($what) ..."
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >/dev/null
}

# The compiler CMake would pick: $CXX, or else the first of c++, g++ and clang++ on PATH.
ensure_compiler() {
    if [ -n "${CXX:-}" ]; then
        command -v "$CXX" >/dev/null 2>&1 || die "CXX=$CXX is not a command: set CXX to a C++ compiler, or unset it and install g++ (apt-get install g++)."
        return
    fi
    command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || command -v clang++ >/dev/null 2>&1 ||
        die "no C++ compiler found: install g++ (apt-get install g++)."
}

# GoogleTest comes from Debian's libgtest-dev.
ensure_gtest() {
    [ -f /usr/include/gtest/gtest.h ] || apt_install libgtest-dev GoogleTest
}

# The lab's animation pages are tested in a real browser: Debian's chromium, run headless.
ensure_chromium() {
    command -v chromium >/dev/null 2>&1 || apt_install chromium "Chromium (the browser the lab's pages are tested in)"
}

# up_to_date STAMP CONTENT INPUT...: true when STAMP holds CONTENT and no INPUT (a file, or any file under a
# directory) changed after it was written. Lets a second run skip pip, whose start-up alone takes seconds.
up_to_date() {
    local stamp=$1 content=$2
    shift 2
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$content" ] &&
        [ -z "$(find "$@" -newer "$stamp" -print -quit 2>/dev/null)" ]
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

# The build requirements, one per line, as pinned in pyproject.toml.
build_requirements() {
    "$1/bin/python" -c 'import tomllib; print("\n".join(tomllib.load(open("pyproject.toml", "rb"))["build-system"]["requires"]))'
}

# make_venv DIR PIP_ARGS...: a 3.12 environment in DIR with pip new enough for dependency groups, the pinned
# build requirements and quorvil built with PIP_ARGS. An environment of another Python is kept, never
# replaced unasked.
make_venv() {
    local venv=$1 requirements
    shift
    if [ -e "$venv" ] && ! "$venv/bin/python" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' 2>/dev/null; then
        local found="no $venv/bin/python"
        [ -x "$venv/bin/python" ] && found=$("$venv/bin/python" --version 2>&1)
        die "$venv exists but is not a CPython 3.12 environment ($found). It was kept; to replace it, remove it (rm -rf $venv) and run this again."
    fi
    if [ ! -e "$venv" ]; then
        local python
        python=$(find_python312) || exit 1
        "$python" -m venv "$venv"
    fi
    mapfile -t requirements < <(build_requirements "$venv")
    requirements+=("pip>=25.1" "cmake>=3.20" ninja)
    if ! up_to_date "$venv/.quorvil-build-requirements" "${requirements[*]}" pyproject.toml; then
        pip_install "$venv" "${requirements[@]}"
        echo "${requirements[*]}" >"$venv/.quorvil-build-requirements"
    fi
    build_quorvil "$venv" "$@"
}

# install_groups VENV GROUP...: the developer tools of pyproject.toml's dependency groups. Each set of groups
# keeps its own stamp, so that scripts asking for different sets do not undo each other's.
install_groups() {
    local venv=$1 group args=() stamp
    shift
    stamp="$venv/.quorvil-groups-$(IFS=-; echo "$*")"
    for group in "$@"; do
        args+=(--group "$group")
    done
    up_to_date "$stamp" "${args[*]}" pyproject.toml && return
    pip_install "$venv" "${args[@]}"
    echo "${args[*]}" >"$stamp"
}

# The requirements of pyproject.toml's optional extras EXTRA..., one per line.
extra_requirements() {
    local venv=$1
    shift
    "$venv/bin/python" -c '
import sys, tomllib
extras = tomllib.load(open("pyproject.toml", "rb"))["project"]["optional-dependencies"]
print("\n".join(dict.fromkeys(requirement for extra in sys.argv[1:] for requirement in extras[extra])))
' "$@"
}

# install_extras VENV EXTRA...: what quorvil's extras EXTRA... need, beside the quorvil already built there
# (installing ".[extra]" would build quorvil once more).
install_extras() {
    local venv=$1 requirements stamp
    shift
    stamp="$venv/.quorvil-extras-$(IFS=-; echo "$*")"
    up_to_date "$stamp" "$*" pyproject.toml && return
    mapfile -t requirements < <(extra_requirements "$venv" "$@")
    echo "installing what the extras $* need ..."
    pip_install "$venv" "${requirements[@]}"
    echo "$*" >"$stamp"
}

# build_quorvil VENV PIP_ARGS...: builds quorvil into VENV without build isolation, so the persistent build
# directory sees the same compiler flags and paths each time and recompiles only what changed. One line
# while it runs; the whole log if it fails.
build_quorvil() {
    local venv=$1 log stamp=$1/.quorvil-build
    shift
    if compgen -G "$venv/lib/python3.12/site-packages/quorvil.*.so" >/dev/null &&
        up_to_date "$stamp" "$*" pyproject.toml CMakeLists.txt bindings lab_bindings include src; then
        echo "quorvil in $venv is up to date"
        return
    fi
    ensure_compiler
    mkdir -p build
    log=build/install-${venv#.}.log
    echo "building quorvil into $venv (log: $log) ..."
    rm -f "$stamp"
    if ! "$venv/bin/python" -m pip install --disable-pip-version-check --no-build-isolation -v "$@" . >"$log" 2>&1; then
        cat "$log" >&2
        die "building quorvil failed; the log above is also in $log"
    fi
    echo "$*" >"$stamp"
}

# run_cpp_tests BUILD_DIR CMAKE_ARGS...: configure, build and run the C++ unit tests with CTest.
run_cpp_tests() {
    local build=$1
    shift
    ensure_compiler
    ensure_gtest
    # Configured once; the build reconfigures by itself when a CMakeLists.txt changes.
    [ -f "$build/build.ninja" ] || .venv/bin/cmake -S . -B "$build" -G Ninja -DQUORVIL_BUILD_TESTS=ON "$@" >/dev/null
    .venv/bin/cmake --build "$build"
    (cd "$build" && "$repo/.venv/bin/ctest" --output-on-failure)
}

# generate_stubs DIR: the type stubs of the quorvil built into .venv, written to DIR: pybind11-stubgen's
# output, mended by scripts/mend_stubs.py and formatted by the project's ruff settings. The only errors
# the generator may meet are the native vector types named in the engines' signatures, which the mends
# replace; any other fails the run.
generate_stubs() {
    local out=$1 raw
    raw=$(mktemp -d)
    .venv/bin/pybind11-stubgen quorvil --output-dir "$raw" --exit-code \
        --ignore-invalid-expressions 'std::.*|:(allocator|char_traits)<.*' >"$raw/log" 2>&1 ||
        { cat "$raw/log" >&2; die "pybind11-stubgen failed"; }
    .venv/bin/python scripts/mend_stubs.py "$raw/quorvil"
    .venv/bin/ruff check --quiet --fix --config pyproject.toml "$raw/quorvil"
    .venv/bin/ruff format --quiet --config pyproject.toml "$raw/quorvil"
    rm -rf "$out"
    mkdir -p "$(dirname "$out")"
    mv "$raw/quorvil" "$out"
    rm -rf "$raw"
}

# Paths that the strict type check covers besides the typed usage tests, where they exist.
typed_paths() {
    local path
    for path in tests/typing src/quorvil_lab benchmarks; do
        [ -e "$path" ] && echo "$path"
    done
}

# check_stubs: the committed stubs are what the generator gives today, stubtest finds them true to the
# installed module, and mypy --strict accepts the typed code (and rejects the calls marked to fail).
check_stubs() {
    local fresh paths
    fresh=$(mktemp -d)
    generate_stubs "$fresh/quorvil-stubs"
    if ! diff -ru src/quorvil-stubs "$fresh/quorvil-stubs"; then
        rm -rf "$fresh"
        die "src/quorvil-stubs is not what the built module gives: run scripts/stubs, review the change and commit it."
    fi
    rm -rf "$fresh"
    .venv/bin/python -m mypy.stubtest quorvil --allowlist tests/typing/stubtest-allowlist.txt
    mapfile -t paths < <(typed_paths)
    .venv/bin/python -m mypy "${paths[@]}"
}

# The C++ sources of the tree: those under version control and new ones not ignored.
cpp_sources() {
    git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp'
}

# lint [--fix]: ruff and clang-format over the tree, with the settings in pyproject.toml and .clang-format.
lint() {
    local status=0 sources
    mapfile -t sources < <(cpp_sources)
    if [ "${1:-}" = --fix ]; then
        .venv/bin/ruff check --quiet --fix . || status=1
        .venv/bin/ruff format --quiet .
        .venv/bin/clang-format -i "${sources[@]}"
    else
        .venv/bin/ruff check --quiet . || status=1
        .venv/bin/ruff format --quiet --check . || status=1
        .venv/bin/clang-format --dry-run -Werror "${sources[@]}" || status=1
    fi
    [ "$status" = 0 ] || die "lint found problems: scripts/lint --fix fixes the formatting and what ruff can fix; the rest is listed above."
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
