#!/usr/bin/env python3
"""Servers on test host B for the decode fixture (make_decode_fixture.sh): line servers for
POP3 (110), SMTP (25) and FTP (21) that answer just enough of their dialogues for a real client,
a NetBIOS name service responder (137/udp) that answers name queries for its own name, and a
NetBIOS datagram listener (138/udp). Usage: fixture_servers.py ADDRESS NAME"""
import socket
import socketserver
import struct
import sys
import threading

ADDRESS = sys.argv[1]
OWN_NAME = sys.argv[2].upper()


class Dialogue(socketserver.StreamRequestHandler):
    greeting = b""
    replies = {}
    default = b"500 ?\r\n"

    def handle(self):
        if self.greeting:
            self.wfile.write(self.greeting)
        in_data = False
        for line in self.rfile:
            if in_data:
                if line.rstrip(b"\r\n") == b".":
                    in_data = False
                    self.wfile.write(b"250 2.0.0 Queued as 7\r\n")
                continue
            word = line.strip().split(b" ")[0].upper()
            self.wfile.write(self.replies.get(word, self.default))
            if word == b"DATA" and self.replies is Smtp.replies:
                in_data = True
            if word == b"QUIT":
                return


class Pop3(Dialogue):
    greeting = b"+OK zwdec POP3 server ready\r\n"
    replies = {b"CAPA": b"+OK Capability list follows\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n",
               b"USER": b"+OK send PASS\r\n", b"PASS": b"+OK maildrop has 1 message (120 octets)\r\n",
               b"STAT": b"+OK 1 120\r\n", b"LIST": b"+OK 1 messages\r\n1 120\r\n.\r\n",
               b"UIDL": b"+OK\r\n1 zwdec-0001\r\n.\r\n",
               b"RETR": b"+OK 120 octets\r\nFrom: a@zwdec.test\r\nTo: b@zwdec.test\r\n"
                        b"Subject: fixture\r\n\r\nOne message for the decode fixture.\r\n.\r\n",
               b"QUIT": b"+OK bye\r\n"}
    default = b"-ERR unknown command\r\n"


class Smtp(Dialogue):
    greeting = b"220 zwdec.test ESMTP ready\r\n"
    replies = {b"EHLO": b"250-zwdec.test greets you\r\n250-SIZE 1048576\r\n250-8BITMIME\r\n250 HELP\r\n",
               b"HELO": b"250 zwdec.test\r\n", b"MAIL": b"250 2.1.0 Sender OK\r\n",
               b"RCPT": b"250 2.1.5 Recipient OK\r\n", b"DATA": b"354 End data with <CR><LF>.<CR><LF>\r\n",
               b"QUIT": b"221 2.0.0 Bye\r\n"}


class Ftp(Dialogue):
    greeting = b"220 zwdec FTP server ready\r\n"
    replies = {b"USER": b"331 Password required for anonymous\r\n", b"PASS": b"230 Anonymous login ok\r\n",
               b"SYST": b"215 UNIX Type: L8\r\n", b"PWD": b"257 \"/pub\" is the current directory\r\n",
               b"CWD": b"250 CWD command successful\r\n", b"TYPE": b"200 Type set to I\r\n",
               b"EPSV": b"500 EPSV not understood\r\n", b"PASV": b"500 PASV not understood\r\n",
               b"SIZE": b"550 readme.txt: No such file\r\n", b"RETR": b"550 readme.txt: No such file\r\n",
               b"QUIT": b"221 Goodbye\r\n"}


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def serve(port, handler):
    Server((ADDRESS, port), handler).serve_forever()


def first_level(name):
    """A NetBIOS name, blank padded to 15 characters plus a type byte, in first-level encoding."""
    return b"".join(bytes((0x41 + (c >> 4), 0x41 + (c & 15))) for c in name)


def nbns():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind(("", 137))
    wanted = first_level(OWN_NAME.encode().ljust(15) + b"\x00")
    while True:
        data, peer = s.recvfrom(2048)
        if len(data) < 12 + 34 + 4 or data[2] & 0x80:
            continue
        ident = data[0:2]
        name = data[12:12 + 34]
        if name[1:33] != wanted:
            continue
        answer = ident + struct.pack(">HHHHH", 0x8500, 0, 1, 0, 0) + name + struct.pack(">HHIH", 0x20, 1, 300000, 6)
        answer += struct.pack(">H", 0x0000) + socket.inet_aton(ADDRESS)
        s.sendto(answer, peer)


def nbdgm():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("", 138))
    while True:
        s.recvfrom(2048)


for port, handler in ((21, Ftp), (25, Smtp), (110, Pop3)):
    threading.Thread(target=serve, args=(port, handler), daemon=True).start()
threading.Thread(target=nbns, daemon=True).start()
threading.Thread(target=nbdgm, daemon=True).start()
threading.Event().wait()
