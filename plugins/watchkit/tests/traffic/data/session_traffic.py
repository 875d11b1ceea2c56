#!/usr/bin/python3
"""Real sessions for the detectors' and session watchers' end-to-end test, between two test hosts
in network namespaces the test made.

  session_traffic.py serve <ip> <folder>   (in the server's namespace) runs, until it is stopped,
      an HTTP server on ports 80 and 8080, an FTP server (pyftpdlib, anonymous with writing, passive
      ports 60000-60099) on 21, an SMTP server (aiosmtpd) on 25, and two small line servers: a
      Telnet-style one on 23 (it negotiates with IAC commands, then answers lines) and a news-style
      one on 119 (it answers GROUP with 211).
  session_traffic.py clients <client-ip> <server-ip> <folder>   (in the client's namespace) runs
      the clients one after another: curl for HTTP, FTP (one file name in UTF-8) and SMTP, socket clients for the line
      servers; then, with a raw socket and only towards the server, an oversize IP fragment, a land
      packet and a burst of SYNs that the client never completes (its kernel resets the answers).
"""
import os
import socket
import socketserver
import struct
import subprocess
import sys
import threading
import time


def serve(ip, folder):
    import functools
    import http.server
    import logging
    import warnings
    from aiosmtpd.controller import Controller
    from aiosmtpd.handlers import Sink
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    for port in (80, 8080):
        handler = functools.partial(Quiet, directory=folder)
        server = http.server.ThreadingHTTPServer((ip, port), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()

    logging.basicConfig(level=logging.ERROR)
    warnings.simplefilter("ignore")
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(folder, perm="elradfmw")
    FTPHandler.authorizer = authorizer
    FTPHandler.passive_ports = range(60000, 60100)
    ftp = FTPServer((ip, 21), FTPHandler)
    threading.Thread(target=ftp.serve_forever, daemon=True).start()

    smtp = Controller(Sink(), hostname=ip, port=25)
    smtp.start()

    class Telnet(socketserver.StreamRequestHandler):
        def handle(self):
            # IAC DO ECHO, IAC WILL SUPPRESS-GO-AHEAD, then a prompt.
            self.wfile.write(bytes([255, 253, 1, 255, 251, 3]) + b"login: ")
            for line in self.rfile:
                if line.strip() == b"exit":
                    self.wfile.write(b"bye\r\n")
                    return
                self.wfile.write(b"you typed: " + line.strip() + b"\r\n$ ")

    class News(socketserver.StreamRequestHandler):
        def handle(self):
            self.wfile.write(b"200 news server ready\r\n")
            for line in self.rfile:
                words = line.split()
                if words and words[0] == b"GROUP":
                    self.wfile.write(b"211 3 1 3 " + words[1] + b"\r\n")
                elif words and words[0] == b"QUIT":
                    self.wfile.write(b"205 bye\r\n")
                    return
                else:
                    self.wfile.write(b"500 what?\r\n")

    socketserver.ThreadingTCPServer.allow_reuse_address = True
    for port, handler in ((23, Telnet), (119, News)):
        server = socketserver.ThreadingTCPServer((ip, port), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    while True:
        time.sleep(3600)


def conversation(server, port, sends):
    """Connects, reads the greeting, then sends each text and reads its answer."""
    s = socket.create_connection((server, port), timeout=5)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.recv(4096)
    for text in sends:
        s.sendall(text)
        time.sleep(0.2)
        s.recv(4096)
    s.close()


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def ip_header(src, dst, proto, payload_length, fragment=0, ident=0x4242):
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + payload_length, ident, fragment, 64, proto, 0,
                         socket.inet_aton(src), socket.inet_aton(dst))
    return header[:10] + struct.pack("!H", checksum(header)) + header[12:]


def tcp_syn(src, dst, sport, dport, seq):
    tcp = struct.pack("!HHIIBBHHH", sport, dport, seq, 0, 0x50, 0x02, 64240, 0, 0)
    pseudo = socket.inet_aton(src) + socket.inet_aton(dst) + struct.pack("!BBH", 0, 6, len(tcp))
    tcp = tcp[:16] + struct.pack("!H", checksum(pseudo + tcp)) + tcp[18:]
    return ip_header(src, dst, 6, len(tcp)) + tcp


def raw_packets(client, server):
    raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    # An oversize fragment: offset 8189 (65512 bytes) with 24 bytes of ICMP data (65556 in all),
    # and an ordinary last fragment at the largest allowed end (65535).
    for data_length, fragment in ((24, 8189), (3, 8189)):
        data = bytes([8, 0, 0, 0]) + b"p" * (data_length - 4) if data_length >= 4 else b"p" * data_length
        raw.sendto(ip_header(client, server, 1, len(data), fragment) + data, (server, 0))
    # A land packet: a SYN from the server's own address to itself.
    raw.sendto(tcp_syn(server, server, 80, 80, 777), (server, 0))
    time.sleep(0.3)
    # Seven SYNs the client never completes.
    for i in range(7):
        raw.sendto(tcp_syn(client, server, 41000 + i, 80, 100000 * (i + 1)), (server, 0))
        time.sleep(0.05)
    time.sleep(0.5)


def clients(client, server, folder):
    def curl(*args):
        subprocess.run(["curl", "-s", "-o", "/dev/null", "--max-time", "10", *args], check=False)

    curl("http://%s/index.html" % server)
    curl("http://%s/missing/page.html?q=1" % server)
    curl("http://%s:8080/index.html" % server)
    curl("--ftp-port", client, "ftp://%s/report.txt" % server)  # active: the server answers 150
    curl("ftp://%s/absent.txt" % server)
    curl("-T", os.path.join(folder, "upload.txt"), "ftp://%s/upload-copy.txt" % server)
    # A file name in UTF-8 ("Größe Ê.txt"), which a 64-byte slice cuts inside the "ß".
    curl("-T", os.path.join(folder, "upload.txt"), "ftp://%s/Gr%%C3%%B6%%C3%%9Fe%%20%%C3%%8A.txt" % server)
    curl("--mail-from", "alpha@example.test", "--mail-rcpt", "beta@example.test", "-T",
         os.path.join(folder, "mail.txt"), "smtp://%s" % server)
    conversation(server, 23, [b"ls\r\n", b"cat notes\r\n", b"exit\r\n"])
    conversation(server, 119, [b"GROUP comp.lang.c\r\n", b"GROUP alt.test\r\nGROUP misc.misc\r\n", b"LIST\r\n",
                               b"QUIT\r\n"])
    time.sleep(0.5)
    raw_packets(client, server)


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(sys.argv[2], sys.argv[3])
    else:
        clients(sys.argv[2], sys.argv[3], sys.argv[4])
