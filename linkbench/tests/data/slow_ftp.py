"""An FTP server (pyftpdlib) on 127.0.0.1 for user "tester", password "secret", serving FOLDER,
that sends every reply DELAY seconds late: the greeting, the replies to "USER" and "PASS" and to
every later command, "226" at the end of a transfer too. With STEP it falls silent there and
never answers it nor anything after it, the connection kept open: STEP is "GREETING" (no
greeting), a command ("USER", "PASS", "CWD", "RETR", ...), or "DATA": it then accepts "PORT" and
"EPRT" without connecting, and answers "RETR" with "150" and never opens the data connection.
Prints the port it listens on, then "silent at STEP" each time it falls silent, and serves until
killed. Each connection has a thread of its own, so that a late reply holds up no other.

usage: slow_ftp.py FOLDER DELAY [STEP]
"""
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

folder, delay = sys.argv[1], float(sys.argv[2])
silent_at = sys.argv[3].upper() if len(sys.argv) > 3 else ""


class SlowHandler(FTPHandler):
    silent = False

    def fall_silent(self, step):
        if not self.silent:
            print("silent at " + step, flush=True)
        self.silent = True

    def handle(self):
        if silent_at == "GREETING":
            self.fall_silent("GREETING")
        super().handle()

    def respond(self, resp, logfun=None):
        if self.silent:
            return
        time.sleep(delay)
        if logfun is None:
            super().respond(resp)
        else:
            super().respond(resp, logfun)

    def pre_process_command(self, line, cmd, arg):
        if cmd == silent_at:
            self.fall_silent(cmd)
        if self.silent:
            return  # neither this command nor any after it is answered
        super().pre_process_command(line, cmd, arg)

    def _make_eport(self, ip, port):
        if silent_at != "DATA":
            return super()._make_eport(ip, port)
        self.respond("200 Active data connection established.")

    def ftp_RETR(self, file):
        if silent_at != "DATA":
            return super().ftp_RETR(file)
        self.respond("150 File status okay. About to open data connection.")
        self.fall_silent("DATA")


authorizer = DummyAuthorizer()
authorizer.add_user("tester", "secret", folder, perm="elr")
SlowHandler.authorizer = authorizer
server = ThreadedFTPServer(("127.0.0.1", 0), SlowHandler)
print(server.address[1], flush=True)
server.serve_forever()
