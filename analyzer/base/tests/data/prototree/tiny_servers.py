#!/usr/bin/env python3
"""Line-oriented test servers for the protocol tree fixture: FTP (21), Telnet (23), SMTP (25),
NNTP (119) and SNMP (161/udp) on the given address. Each answers just enough of its dialogue for
a real client (curl, or the client in make_fixture.sh) to run one exchange."""
import socket
import socketserver
import sys
import threading

ADDRESS = sys.argv[1]


class Dialogue(socketserver.StreamRequestHandler):
    greeting = b""
    replies = {}
    default = b"500 ?\r\n"

    def handle(self):
        if self.greeting:
            self.wfile.write(self.greeting)
        for line in self.rfile:
            word = line.strip().split(b" ")[0].upper()
            reply = self.replies.get(word, self.default)
            self.wfile.write(reply)
            if word in (b"QUIT",):
                return


class Ftp(Dialogue):
    greeting = b"220 ptree FTP ready\r\n"
    replies = {b"USER": b"331 Password required\r\n", b"PASS": b"230 Logged in\r\n",
               b"PWD": b"257 \"/\"\r\n", b"TYPE": b"200 Type set\r\n",
               b"EPSV": b"500 Not here\r\n", b"PASV": b"500 Not here\r\n",
               b"SIZE": b"550 No such file\r\n", b"RETR": b"550 No such file\r\n",
               b"CWD": b"250 OK\r\n", b"QUIT": b"221 Bye\r\n"}


class Smtp(Dialogue):
    greeting = b"220 ptree ESMTP ready\r\n"
    replies = {b"EHLO": b"250 ptree\r\n", b"HELO": b"250 ptree\r\n", b"MAIL": b"250 OK\r\n",
               b"RCPT": b"250 OK\r\n", b"DATA": b"354 Go ahead\r\n", b".": b"250 Queued\r\n",
               b"QUIT": b"221 Bye\r\n"}
    default = b""


class Nntp(Dialogue):
    greeting = b"200 ptree news ready\r\n"
    replies = {b"GROUP": b"211 3 1 3 comp.protocols.misc\r\n", b"QUIT": b"205 Bye\r\n"}


class Telnet(socketserver.StreamRequestHandler):
    def handle(self):
        self.wfile.write(b"\xff\xfd\x18\xff\xfb\x01login: ")
        data = self.request.recv(512)
        if data:
            self.wfile.write(b"\r\nptree telnet bye\r\n")


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def serve(port, handler):
    Server((ADDRESS, port), handler).serve_forever()


def snmp():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ADDRESS, 161))
    while True:
        data, peer = s.recvfrom(2048)
        # Answer with the request turned into a get-response (PDU tag A0 -> A2) and no values.
        s.sendto(data.replace(b"\xa0", b"\xa2", 1), peer)


for port, handler in ((21, Ftp), (23, Telnet), (25, Smtp), (119, Nntp)):
    threading.Thread(target=serve, args=(port, handler), daemon=True).start()
threading.Thread(target=snmp, daemon=True).start()
threading.Event().wait()
