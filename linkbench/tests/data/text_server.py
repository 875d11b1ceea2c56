#!/usr/bin/env python3
"""A finger/whois peer for the tests: listens on ADDRESS:PORT, reads each query up to its CR LF,
appends the query to QUERIES, then either answers with the bytes of ANSWER_FILE and closes
("answer") or holds the connection open without a byte ("silent"). Prints "ready" once it
listens."""
import socket
import sys
import threading
import time

address, port, mode, answer_file, queries = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
answer = open(answer_file, "rb").read() if mode == "answer" else b""

server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind((address, port))
server.listen(8)
print("ready", flush=True)


def serve(conn):
    query = b""
    while b"\r\n" not in query and b"\n" not in query:
        piece = conn.recv(512)
        if not piece:
            break
        query += piece
    with open(queries, "ab") as log:
        log.write(query)
    if mode == "answer":
        conn.sendall(answer)
        conn.close()
    else:
        time.sleep(120)
        conn.close()


while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
