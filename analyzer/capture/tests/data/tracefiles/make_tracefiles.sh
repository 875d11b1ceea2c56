#!/usr/bin/env bash
# Regenerates the Sniffer (.enc) and LANalyzer (.tr1) fixtures of this folder from the protocol
# tree's Ethernet capture (real traffic between real clients and servers), with editcap as the
# independent writer. The tests compare what our readers load from these files with what tshark
# reads from them. Needs editcap (Wireshark). Times are shifted by a fraction of a second so
# that tick rounding shows; midnight.* cross midnight (the Sniffer day count).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../../../../base/tests/data/prototree/ethernet.pcap"
export TZ=UTC
cd "$here"
editcap -F ngsniffer -t 0.123457 "$src" ethernet.enc
editcap -F ngsniffer -t 0.654321 -s 64 -r "$src" snap.enc 1-60
editcap -F ngsniffer -t 6300.987654 -r "$src" midnight.enc 1-120
editcap -F lanalyzer -t 0.123457 "$src" ethernet.tr1
editcap -F lanalyzer -t 0.654321 -s 64 -r "$src" snap.tr1 1-60
ls -l ethernet.enc snap.enc midnight.enc ethernet.tr1 snap.tr1
