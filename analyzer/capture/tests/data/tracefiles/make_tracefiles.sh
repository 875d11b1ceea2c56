#!/usr/bin/env bash
# Regenerates the trace fixtures of this folder with Wireshark's tools as the independent writers:
# the Sniffer (.enc) and LANalyzer (.tr1) traces from the protocol tree's Ethernet capture (real
# traffic between real clients and servers), and the Token Ring trace ring.pcap (link type 6,
# text2pcap from the hex dump make_ringtraces.py writes) with its Sniffer (.trc) and LANalyzer
# (.tr1) forms. The tests compare what our readers load from these files with what tshark reads
# from them. Needs editcap, text2pcap and python3. Times are shifted by a fraction of a second so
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
python3 make_ringtraces.py
text2pcap -q -l 6 -t "%s." ring.txt ring.pcap
rm ring.txt
editcap -F ngsniffer ring.pcap ring.trc
editcap -F lanalyzer ring.pcap ring.tr1
ls -l ethernet.enc snap.enc midnight.enc ethernet.tr1 snap.tr1 ring.pcap ring.trc ring.tr1
