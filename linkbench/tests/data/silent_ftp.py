"""An FTP server (pyftpdlib) on 127.0.0.1 for user "tester", password "secret", serving FOLDER,
that accepts the login and then falls silent at the first COMMAND (for instance CWD or RETR): it
never answers it nor anything after it, the connection kept open. Prints the port it listens on,
then the line "silent at COMMAND" each time it falls silent, and serves until killed.

usage: silent_ftp.py FOLDER COMMAND
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

folder, silent_at = sys.argv[1], sys.argv[2].upper()


class SilentHandler(FTPHandler):
    silent = False

    def pre_process_command(self, line, cmd, arg):
        if self.silent or cmd == silent_at:
            if not self.silent:
                print("silent at " + cmd, flush=True)
            self.silent = True  # neither this command nor any after it is answered
            return
        super().pre_process_command(line, cmd, arg)


authorizer = DummyAuthorizer()
authorizer.add_user("tester", "secret", folder, perm="elr")
SilentHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), SilentHandler)
print(server.address[1], flush=True)
server.serve_forever()
