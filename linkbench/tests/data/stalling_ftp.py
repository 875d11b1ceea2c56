"""An FTP server on 127.0.0.1 that gives a set number of replies and then falls silent, the
connection kept open: 0 never greets, 1 greets and never answers the login, 3 greets, accepts
"USER" and "PASS" and never answers what follows. Prints the port it listens on, then serves
until killed.

usage: stalling_ftp.py REPLIES
"""
import socket
import sys
import threading

replies = [b"220 ready\r\n", b"331 password please\r\n", b"230 logged in\r\n"][: int(sys.argv[1])]


def serve(connection):
    with connection:
        given = 0
        if given < len(replies):
            connection.sendall(replies[given])
            given += 1
        stream = connection.makefile("rb")
        for _ in stream:  # one command a line; answered while replies are left
            if given < len(replies):
                connection.sendall(replies[given])
                given += 1
        # The client closed the connection.


listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
