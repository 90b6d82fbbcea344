#!/usr/bin/env bash
# Builds Lumetra for 64-bit Windows on Debian, packs it and tests it under Wine.
#
#   scripts/windows.sh [toolchain|build|package|test|e2e|all]   (default: all)
#
# The cross toolchain (Qt 6 and libpng from Debian's source packages, built with mingw-w64)
# is built once into a cache folder keyed by the versions and reused by later runs.
# Missing Debian packages are installed (root or sudo needed then).
#
# Environment:
#   WINDOWS_BUILD_DIR      build folder of the program            (default: build-windows)
#   WINDOWS_JOBS           parallel jobs                          (default: 6)
#   LUMETRA_WINDOWS_CACHE  cache root                (default: ${XDG_CACHE_HOME:-~/.cache}/lumetra-windows)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build_dir=$(realpath -m "${WINDOWS_BUILD_DIR:-build-windows}")
jobs=${WINDOWS_JOBS:-6}
cache_root=${LUMETRA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumetra-windows}
triple=x86_64-w64-mingw32
toolchain_file=$repo/cmake/mingw-w64-x86_64.cmake
# Raise when the way the toolchain is built changes, so that old caches are not reused.
recipe=1

step() { printf '\n== %s (%s)\n' "$*" "$(date -u +%H:%M:%S)"; }
die() {
    printf 'windows.sh: %s\n' "$*" >&2
    exit 1
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        die "needs root to run: $*"
    fi
}

# --- Debian packages -------------------------------------------------------------------------

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xauth openbox wmctrl xdotool
    xclip dpkg-dev cmake ninja-build qt6-base-dev qt6-base-dev-tools zip unzip python3
    fonts-liberation fonts-freefont-ttf wixl msitools locales)

# Another apt (an unattended upgrade, a second build) may hold the dpkg lock: wait for it
# rather than fail at once.
apt_wait=(-o DPkg::Lock::Timeout=600)

ensure_packages() {
    local missing=() p
    for p in "${packages[@]}"; do
        if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != installed ]; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        step "installing ${missing[*]}"
        as_root apt-get "${apt_wait[@]}" update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_wait[@]}" install -y -q \
            --no-install-recommends "${missing[@]}"
    fi
}

# apt-get source needs deb-src entries; they mirror the binary ones.
ensure_deb_src() {
    if [ -n "$(src_versions qt6-base 2>/dev/null)" ]; then
        return
    fi
    step "adding deb-src entries"
    local list=/etc/apt/sources.list.d/lumetra-deb-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            as_root tee "$list" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            as_root tee /etc/apt/sources.list.d/lumetra-deb-src.list >/dev/null
    else
        die "no apt sources found to derive deb-src entries from"
    fi
    as_root apt-get "${apt_wait[@]}" update -q
    [ -n "$(src_versions qt6-base)" ] || die "deb-src entries did not give qt6-base"
}

# Source versions, newest first.
src_versions() {
    apt-cache showsrc "$1" | awk '/^Version:/ {print $2}' | sort -rV | uniq
}

# --- cross toolchain -------------------------------------------------------------------------

# Read once ensure_packages has installed what was missing (qt6-base-dev, dpkg-dev).
host_qt=
host_cmake_dir=
read_host() {
    host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
    [ -n "$host_qt" ] || die "qt6-base-dev is not installed"
    # The host Qt's CMake packages, in the host's multiarch library folder.
    host_cmake_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake
    echo "host: qt6-base-dev $host_qt, CMake packages in $host_cmake_dir"
}

toolchain_key() {
    local gcc png
    gcc=$($triple-g++-posix -dumpfullversion)
    png=$(src_versions libpng1.6 | head -1)
    png=${png%-*}
    # The Qt source must be the host's: its host tools build the cross Qt.
    printf 'qt%s-png%s-gcc%s-r%s' "$host_qt" "$png" "$gcc" "$recipe" | tr -c 'A-Za-z0-9._+-' '_'
}

# Downloads the first version of a source package that the mirrors still hold.
fetch_source() {
    local pkg=$1 want=${2:-} v
    for v in $(src_versions "$pkg"); do
        if [ -n "$want" ] && [ "$v" != "$want" ]; then continue; fi
        if apt-get source -q --download-only "$pkg=$v" >fetch-"$pkg".log 2>&1; then
            echo "$v"
            return
        fi
    done
    cat fetch-"$pkg".log >&2
    die "could not download the source of $pkg${want:+ $want}"
}

build_toolchain() {
    local prefix=$1 work=$2
    rm -rf "$work" "$prefix"
    mkdir -p "$work" "$prefix"
    (
        cd "$work"
        step "fetching sources"
        local qt_v png_v
        qt_v=$(fetch_source qt6-base "$host_qt")
        png_v=$(fetch_source libpng1.6)
        dpkg-source -x --no-check qt6-base_"${qt_v#*:}".dsc qtbase >/dev/null
        dpkg-source -x --no-check libpng1.6_"${png_v#*:}".dsc libpng >/dev/null
        printf 'qt6-base %s\nlibpng1.6 %s\n%s\n' "$qt_v" "$png_v" \
            "$($triple-g++-posix --version | head -1)" >"$prefix"/versions.txt

        step "building libpng $png_v"
        cmake -S libpng -B libpng-build -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
            -DZLIB_USE_STATIC_LIBS=ON >libpng-configure.log ||
            { tail -40 libpng-configure.log; die "libpng configure failed"; }
        cmake --build libpng-build -j "$jobs" >libpng-build.log ||
            { tail -40 libpng-build.log; die "libpng build failed"; }
        cmake --install libpng-build >/dev/null

        step "building Qt $qt_v (Core, Gui, Widgets, Test, windows plugin) with $jobs jobs"
        # tabletevent: the source package drops the wintab headers the plugin includes.
        # directwrite3: without Direct2D the DirectWrite font database is left out of Qt6Gui
        # while the plugin still links to it.
        mkdir -p qtbase-build
        (cd qtbase-build && ../qtbase/configure -prefix "$prefix" -release -shared \
            -opensource -confirm-license -xplatform win32-g++ -qt-host-path /usr \
            -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-freetype \
            -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -no-libjpeg \
            -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-xml \
            -no-feature-concurrent -no-feature-vulkan \
            -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
            -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
            -DFEATURE_tabletevent=OFF -DFEATURE_directwrite3=OFF -DFEATURE_direct2d=OFF) \
            >qt-configure.log 2>&1 || { tail -60 qt-configure.log; die "Qt configure failed"; }
        cmake --build qtbase-build -j "$jobs" >qt-build.log 2>&1 ||
            { grep -E -m 20 'error|Error' qt-build.log; tail -30 qt-build.log; die "Qt build failed"; }
        cmake --install qtbase-build >qt-install.log 2>&1 ||
            { tail -30 qt-install.log; die "Qt install failed"; }
    )
    for f in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll \
        plugins/platforms/qwindows.dll lib/libpng16.a lib/cmake/Qt6/Qt6Config.cmake; do
        [ -f "$prefix/$f" ] || die "the toolchain build left out $f"
    done
    rm -rf "$work"
    touch "$prefix/.complete"
}

toolchain_prefix=
ensure_toolchain() {
    read_host
    ensure_deb_src
    local key
    key=$(toolchain_key)
    toolchain_prefix=$cache_root/$key
    mkdir -p "$cache_root"
    # One build at a time per cache, whoever asks.
    exec 9>"$cache_root/.lock"
    flock 9
    if [ -f "$toolchain_prefix/.complete" ]; then
        echo "toolchain: $toolchain_prefix (cached)"
    else
        local t0=$SECONDS
        build_toolchain "$toolchain_prefix" "$cache_root/$key.work"
        echo "toolchain: $toolchain_prefix built in $((SECONDS - t0)) s with $jobs jobs"
    fi
    flock -u 9
}

# --- the program ----------------------------------------------------------------------------

configure_and_build() {
    step "building Lumetra for Windows in $build_dir"
    cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DLUMETRA_WINDOWS_PREFIX="$toolchain_prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
        -DZLIB_USE_STATIC_LIBS=ON -DLUMETRA_WERROR=ON >"$build_dir/configure.log" 2>&1 ||
        { cat "$build_dir/configure.log"; die "configure failed"; }
    cmake --build "$build_dir" -j "$jobs" || die "build failed"
}

# The DLLs a PE file needs that come with Qt or the compiler, and theirs in turn.
dll_folders() {
    printf '%s\n' "$toolchain_prefix/bin" "/usr/lib/gcc/$triple/$($triple-g++-posix -dumpversion)" \
        "/usr/$triple/lib"
}
needed_dlls() {
    local -A seen=()
    local queue=("$@") file name folder
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        for name in $($triple-objdump -p "$file" | awk '/DLL Name:/ {print $3}'); do
            [ -z "${seen[$name]:-}" ] || continue
            seen[$name]=1
            while read -r folder; do
                if [ -f "$folder/$name" ]; then
                    echo "$folder/$name"
                    queue+=("$folder/$name")
                    break
                fi
            done < <(dll_folders) # not found: a system DLL
        done
    done
}

fonts=(/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
    /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
    /usr/share/fonts/truetype/freefont/FreeSans.ttf
    /usr/share/fonts/truetype/freefont/FreeSansBold.ttf)

# Puts beside the executables what they need to run: DLLs, the platform plugin, the fonts.
deploy_into() {
    local folder=$1
    shift
    mkdir -p "$folder/platforms" "$folder/fonts"
    cp "$toolchain_prefix/plugins/platforms/qwindows.dll" "$folder/platforms/"
    needed_dlls "$@" "$folder/platforms/qwindows.dll" | sort -u | xargs -r cp -t "$folder"
    cp "${fonts[@]}" "$folder/fonts/"
}

# Text for Notepad: CR LF line ends.
windows_text() {
    sed 's/\r$//; s/$/\r/'
}

version_of() {
    dpkg-query -W -f='${Version}' "$1"
}

# What a user of the package needs to know: what the program is, where its files go, what it
# was built from and how to build it again.
write_readme() {
    local version qt png gcc
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
    qt=$(awk '$1 == "qt6-base" {print $2}' "$toolchain_prefix/versions.txt")
    png=$(awk '$1 == "libpng1.6" {print $2}' "$toolchain_prefix/versions.txt")
    gcc=$($triple-g++-posix -dumpfullversion)
    cat <<EOF
Lumetra $version for Windows (64-bit)

Lumetra plots a stream of integer readings as a scrolling line chart and keeps their running
minimum, maximum and average. It plays back the lines of demo.csv, one reading per period of
the "Timer,mS" box; the plotted readings can be saved to data.csv and loaded back, and a
picture of the chart can be saved as a PNG file.

Running it
----------
Portable: unpack the folder anywhere you may write to and run lumetra.exe; nothing is
installed.

Installed: lumetra-windows-x86_64.msi installs the same folder for you alone, with no
administrator rights, into %LOCALAPPDATA%\\Programs\\Lumetra, with "Lumetra" in the Start
menu (started in that folder) and an entry under the installed apps, through which it is
uninstalled; so does "msiexec /x lumetra-windows-x86_64.msi". The installed folder is yours to
write, so the program keeps its files there as in the portable folder; the uninstall removes
every file it installed, and what the program wrote (settings.ini, data.csv, the snapshots)
stays.

Where its files go
------------------
settings.ini  In this folder, beside lumetra.exe: read when the program starts, written when
              its window closes (window position, the Port page, the colours, the chart's
              top, the timer period). Where you may not write this folder (for example
              under C:\\Program Files) it is %APPDATA%\\Lumetra\\settings.ini instead.
Snapshots     "Save image" writes day-month-year_hour-minute-second.png into this folder,
              or into Pictures\\Lumetra of your own where you may not write this folder.
demo.csv      The readings played back, read once at start-up from the working folder (the
              folder the program is started in: a shortcut's "Start in" folder, this
              folder when lumetra.exe is opened from Explorer). The folder holds a sample.
data.csv      "Save data" and "Load data" write and read it in the working folder.

Who may change this folder
--------------------------
The program loads the Qt plugins of this folder (platforms\\qwindows.dll) and the DLLs
beside it: whoever may write this folder may run code as every user who starts the program
from it. Keep it in a folder that only you, or only administrators, may write.

Reading a device
----------------
Lumetra can plot a device on a serial port (a USB serial adapter, a microcontroller board)
instead of demo.csv. On the "Other" page choose the input "port, 16-bit" or "port, text",
or "port, 16-bit, every value" or "port, text, every value" (every start shows "demo.csv"
again); on the "Port" page type the port's name in "Port" and the bit rate in "Baudrate",
then press Start. The run's first reading is the first value that comes. Each period of
"Timer,mS" then plots the mean of the values that came in it (plus "Shift"), and a period in
which nothing came plots the last reading again; with "every value" each period appends
every value that came in it, in order.

  port, 16-bit  two bytes per value, the high byte first, 0 to 65535. The stream finds its
                step by itself: after a pause of 20 ms or more, or, in a stream without
                pauses, within 32 values by the shape of the values (see the README of the
                sources for the rule).
  port, text    one reading per line, as in demo.csv, each line ended by CR, LF or CR LF;
                a line that is no number is skipped, and so is a first line that the start
                may have cut.

Port names are COM1 to COM256, as the Device Manager lists them under "Ports (COM & LPT)";
COM10 and above work like the others. The list of "Port" shows COM1 to COM8 and then the
ports found on this computer. The port is opened with 8 data bits, no parity, one stop bit
and no flow control, for Lumetra alone; Stop and closing the window close it. A device that
is unplugged during a run does not end it: the box below the chart says "lost", and the
port is opened again as soon as it is back.

Licence
-------
Lumetra is free software under the MIT licence: licenses/lumetra.txt. The parts below come
with their own licences, in licenses/ as well.

What it is built from
---------------------
Qt $qt (Core, Gui, Widgets and the windows platform plugin): Debian's source package
    qt6-base $qt. LGPL-3: licenses/LGPL-3.txt with licenses/GPL-3.txt; the parts and
    their licences: licenses/libqt6core6.txt.
libpng, in Qt6Gui.dll: Qt's own copy of it, from qt6-base $qt
    (licenses/libpng16-16.txt). Debian's source package libpng1.6 $png is built
    only for the tests, which decode the pictures with it.
zlib, built into lumetra.exe: Debian's libz-mingw-w64-dev $(version_of libz-mingw-w64-dev);
    licenses/libz-mingw-w64-dev.txt.
The GCC $gcc runtime (libgcc_s_seh-1.dll, libstdc++-6.dll): Debian's gcc-mingw-w64
    $(version_of gcc-mingw-w64-base). GPL-3 with the GCC Runtime Library Exception:
    licenses/gcc-mingw-w64-base.txt (the exception's text) with licenses/GPL-3.txt.
winpthreads (libwinpthread-1.dll): Debian's mingw-w64 $(version_of mingw-w64-common);
    licenses/mingw-w64-common.txt.
The fonts in fonts/: Liberation Sans, Debian's fonts-liberation
    $(version_of fonts-liberation) (licenses/fonts-liberation.txt with licenses/GPL-2.txt);
    FreeSans, Debian's fonts-freefont-ttf $(version_of fonts-freefont-ttf)
    (licenses/fonts-freefont-ttf.txt with licenses/GPL-3.txt).

The source packages are on Debian's mirrors and at https://snapshot.debian.org/, for
example: apt-get source qt6-base=$qt libpng1.6=$png

Building it again
-----------------
On Debian 12, in Lumetra's source tree:

    scripts/windows.sh

installs what is missing, builds Qt and libpng from the source packages above with
mingw-w64, builds lumetra.exe, packs this folder and tests it under Wine.
EOF
}

package_dir=$build_dir/lumetra-windows-x86_64
package_zip=$build_dir/lumetra-windows-x86_64.zip
package_msi=$build_dir/lumetra-windows-x86_64.msi

package() {
    step "packing $package_zip"
    local exe=$build_dir/bin/lumetra.exe
    [ -f "$exe" ] || die "$exe was not built"
    local headers
    headers=$($triple-objdump -p "$exe")
    grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || die "lumetra.exe is not a GUI program"
    rm -rf "$package_dir" "$package_zip"
    mkdir -p "$package_dir"
    cp "$exe" "$package_dir/"
    $triple-strip "$package_dir/lumetra.exe"
    deploy_into "$package_dir" "$package_dir/lumetra.exe"
    # Debian's DLLs keep their symbols: a third of the size.
    find "$package_dir" -name '*.dll' -exec $triple-strip --strip-unneeded {} +
    grep -q longPathAware "$package_dir/lumetra.exe" || die "lumetra.exe has no long-path manifest"
    # The licences of what the folder holds besides the program: Debian's copyright files of
    # the packages they come from, and the full texts those refer to.
    local doc
    mkdir -p "$package_dir/licenses"
    for doc in libqt6core6 libpng16-16 libz-mingw-w64-dev gcc-mingw-w64-base mingw-w64-common \
        fonts-liberation fonts-freefont-ttf; do
        windows_text <"/usr/share/doc/$doc/copyright" >"$package_dir/licenses/$doc.txt"
    done
    for doc in GPL-2 GPL-3 LGPL-3; do
        windows_text <"/usr/share/common-licenses/$doc" >"$package_dir/licenses/$doc.txt"
    done
    windows_text <"$repo/LICENSE" >"$package_dir/licenses/lumetra.txt"
    # The sample the program plays when started from Explorer or the Start menu.
    cp "$repo/demo.csv" "$package_dir/demo.csv"
    write_readme | windows_text >"$package_dir/README.txt"
    (cd "$build_dir" && zip -qr -X "$package_zip" "$(basename "$package_dir")")
    echo "$package_zip: $(du -h "$package_zip" | cut -f1)"

    # The installer holds the same folder.
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
    rm -f "$package_msi"
    python3 "$repo/scripts/windows_msi.py" "$package_dir" "$version" \
        "$repo/app/resources/lumetra.ico" "$build_dir/lumetra.wxs"
    (cd "$build_dir" && wixl -a x64 -o "$package_msi" lumetra.wxs) || die "wixl failed"
    echo "$package_msi: $(du -h "$package_msi" | cut -f1)"
}

# --- Wine ------------------------------------------------------------------------------------

xvfb_pid=
wm_pid=
stop_display() {
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
    fi
    local pid
    for pid in $wm_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    wm_pid=
    xvfb_pid=
}

# Where the suites' temporary folders go under Wine: a folder named in Latin, Cyrillic and CJK
# characters, so that every suite's files have such a path.
suite_temp="$build_dir/temp Données Данные 数据"

start_wine() {
    # Wine maps the host's names to Windows ones by the locale: UTF-8, whatever the caller's.
    export LC_ALL=C.UTF-8
    export WINEPREFIX=$build_dir/wine-prefix WINEARCH=win64 WINEDEBUG=-all
    # No Mono or Gecko: their installers would ask with a dialog box.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    trap stop_display EXIT
    local fd_file
    fd_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fd_file" \
        >"$build_dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$fd_file" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || { cat "$build_dir/xvfb.log"; die "Xvfb did not start"; }
        sleep 0.1
    done
    [ -s "$fd_file" ] || die "Xvfb gave no display"
    local display
    display=$(head -1 "$fd_file")
    export DISPLAY=:$display
    rm -f "$fd_file"
    # A window manager: without one a window under Wine takes seconds to become active.
    openbox --sm-disable >"$build_dir/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
        wmctrl -m >/dev/null 2>&1 && break
        sleep 0.1
    done
    wmctrl -m >/dev/null 2>&1 || die "the window manager did not start"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        step "creating the Wine prefix $WINEPREFIX"
        wineboot -i >"$build_dir/wineboot.log" 2>&1 || { cat "$build_dir/wineboot.log"; die "wineboot failed"; }
        wineserver -w
    fi
    # One server for the whole run, started before the suites start in parallel; one left by
    # an earlier run that did not end is replaced.
    if ! wineserver -p >"$build_dir/wineserver.log" 2>&1 </dev/null; then
        wineserver -k 2>/dev/null || true
        sleep 1
        wineserver -p >"$build_dir/wineserver.log" 2>&1 </dev/null || die "the Wine server did not start"
    fi
}

# The user's temporary folder of the prefix (Wine takes it from the registry, not from TEMP).
set_wine_temp() {
    local folder=$1 name
    mkdir -p "$folder"
    for name in TEMP TMP; do
        wine reg add 'HKCU\Environment' /v "$name" /t REG_SZ /d "Z:${folder//\//\\}" /f \
            >>"$build_dir/wineboot.log" 2>&1 </dev/null || die "could not set $name in the Wine prefix"
    done
}

run_tests() {
    step "running the tests under Wine (display $DISPLAY)"
    deploy_into "$build_dir/bin" "$build_dir"/bin/*.exe
    # The suites read the icon file as well; the program itself needs no image plugin.
    mkdir -p "$build_dir/bin/imageformats"
    cp "$toolchain_prefix/plugins/imageformats/qico.dll" "$build_dir/bin/imageformats/"
    rm -rf "$suite_temp"
    set_wine_temp "$suite_temp"
    # A Cyrillic locale for the runs in the system code page 1251 (tests/windows/CMakeLists.txt).
    if [ ! -d "$build_dir/locale/ru_RU.UTF-8" ]; then
        mkdir -p "$build_dir/locale"
        localedef -i ru_RU -f UTF-8 "$build_dir/locale/ru_RU.UTF-8" >/dev/null 2>&1 || true
        [ -d "$build_dir/locale/ru_RU.UTF-8" ] || die "localedef made no ru_RU.UTF-8 locale"
    fi
    ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j "$jobs" ||
        die "tests failed under Wine"
}

run_e2e() {
    step "the real-window test of the packed program under Wine"
    stop_display # the test brings its own display and window manager
    local printer=()
    [ ! -f "$build_dir/bin/lumetra_layout.exe" ] || printer=("$build_dir/bin/lumetra_layout.exe")
    python3 "$repo/tests/windows/run_e2e_wine.py" "$package_dir/lumetra.exe" "${printer[@]}" ||
        die "the real-window test failed under Wine"
}

# --- main ------------------------------------------------------------------------------------

t_start=$SECONDS
what=${1:-all}
case $what in
toolchain | build | package | test | e2e | all) ;;
*) die "unknown step $what (toolchain, build, package, test, e2e or all)" ;;
esac
ensure_packages
ensure_toolchain
[ "$what" = toolchain ] && exit 0
mkdir -p "$build_dir"
case $what in
build) configure_and_build ;;
package)
    configure_and_build
    package
    ;;
test)
    configure_and_build
    start_wine
    run_tests
    ;;
e2e)
    configure_and_build
    package
    start_wine
    run_e2e
    ;;
all)
    configure_and_build
    package
    start_wine
    run_tests
    run_e2e
    ;;
esac
step "done in $((SECONDS - t_start)) s: $package_zip"
