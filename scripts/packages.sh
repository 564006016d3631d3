# Sourced by the scripts: makes sure the Debian packages the build and the
# tests need are there. As root it installs what is missing; otherwise it
# prints the one apt-get line needed and stops.
# libedit-dev: the line editor of tavrin-host at a terminal; tmux: the
# test that drives it in a real terminal; libxml2-utils: xmllint, which
# checks every SVG picture the tests write; libfast-float-dev: the DXF
# reader's reals of many digits.
tavrin_packages="cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev binutils libedit-dev tmux libxml2-utils libfast-float-dev"
# The DXF checks of the tests: a reader and a renderer nobody here wrote,
# the parts library of that renderer and GDAL's DXF driver, as drawings of other writers.
tavrin_dxf_check_packages="python3-ezdxf librecad librecad-data gdal-bin"
# The fuzz targets: clang with its libFuzzer and sanitizer runtimes; the
# picture target's XML and JSON readers.
tavrin_fuzz_packages="clang libclang-rt-14-dev llvm libxml2-dev nlohmann-json3-dev"
# The Windows build and its run under Wine, asked for by scripts/test apart.
tavrin_windows_packages="g++-mingw-w64-x86-64-posix wine wine64"
# The packages and their test: dpkg-shlibdeps and dpkg-buildflags, lintian,
# and man to find the installed manual page.
tavrin_package_packages="dpkg-dev lintian man-db"
# The browser tests of the SVG picture and the viewer page, asked for by
# scripts/test apart.
tavrin_browser_packages="chromium"
# The instruction counts of bench/instructions (callgrind), asked for there.
tavrin_bench_packages="valgrind"

tavrin_ensure_packages() {
    local missing=""
    local package
    for package in $tavrin_packages "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "Installing:$missing"
        apt-get -o DPkg::Lock::Timeout=600 update -qq
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing
    else
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get install -y$missing"
        exit 1
    fi
}
