#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing the suite needs.
# Safe to run again: it asks apt only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # (qt6-base-dev also brings Qt D-Bus, libqt6dbus6: the analyzer pages over the session bus)
  qt6-base-dev libgl-dev qt6-qpa-plugins fonts-dejavu-core
  # the X library's headers: windows read the frame their window manager puts around them
  libxcb1-dev
  # the tool bar's icons: Adwaita is Debian's default freedesktop icon theme, complete in the
  # standard action names and scalable (the desktop's own theme still comes first); Qt's SVG
  # icon engine draws it and our own bundled SVG icons
  adwaita-icon-theme libqt6svg6
  # a virtual display for the run script's screenshot, and the desktop file checks
  xvfb xauth imagemagick desktop-file-utils shared-mime-info
  # xwininfo: the run command waits for a program's window before it takes the picture
  x11-utils
  # a window manager and key presses on the virtual display, for the window timings of
  # analyzer/capture/benchmarks/stopped-vaned-window.sh
  openbox xdotool bc
  tzdata
  # adapters, downloads and the vendor table
  libpcap-dev libcurl4-openssl-dev ieee-data libcap2-bin
  # test hosts in network namespaces, real peers and independent dissectors to compare with
  iproute2 ethtool iputils-ping traceroute dnsmasq-base tcpdump tcpreplay tshark
  # trafgen: a sender that fills a 10 GbE link with full-size frames (tcpreplay cannot), for the
  # capture-loss comparison with tcpdump (driver/benchmarks/compare_tcpdump.sh)
  netsniff-ng
  # real clients and servers whose sessions the plug-ins' end-to-end test captures: curl for web,
  # FTP and mail, an FTP server and an SMTP server for the test host
  curl python3-pyftpdlib python3-aiosmtpd
  # the paging tests: a private session bus per test (dbus-daemon) and the stand-in paging
  # service on it, written with GLib's D-Bus library through PyGObject (python3-gi and its GLib
  # typelib), an implementation that shares no code with the analyzer's Qt D-Bus client
  dbus-daemon python3-gi gir1.2-glib-2.0
  # the tools program's peers and oracles: filtered ports (nftables), the port scanner's
  # comparison (nmap), the finger and whois clients that Finger and Who Is are compared with
  nftables nmap finger whois
  # the chart windows' and the expert program's print tests turn the printed PDF pages back into
  # pictures (pdftoppm)
  poppler-utils
  # the HTML output's pages: a real browser renders them headless (and screenshots them), and
  # xmllint checks that they are well-formed HTML
  chromium libxml2-utils
  # clang with its sanitizer and libFuzzer runtimes: the ThreadSanitizer build of test.sh and the
  # fuzz build (fuzz/README.md) are made with it
  clang libclang-rt-14-dev
  # lld: links the test executables in a quarter of GNU ld's time (CMakeLists.txt, ZW_USE_LLD)
  lld
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
