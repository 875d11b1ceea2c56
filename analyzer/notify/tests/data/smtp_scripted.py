#!/usr/bin/python3
"""A hand-driven SMTP server for the e-mail tests' hostile cases, on 127.0.0.1 and a port the
system picks (printed on the first line of its output).

It answers like a plain server, except:
  --split          every reply comes in two TCP segments, and the greeting has three lines
  --greeting TEXT  the greeting line (for example "421 busy")
  --stall STEP     stays silent (connection open) where it would answer STEP:
                   greeting, helo, mail, rcpt, data, end
  --close-in-data  closes the connection after reading part of the message data
  --slow SECONDS   waits that long before each reply, as a server just within every time-out
Every command line received goes to <out>/events; each connection adds a line "CONNECT".
"""
import argparse
import os
import socket
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--split", action="store_true")
    parser.add_argument("--greeting", default="220 scripted.test ready")
    parser.add_argument("--stall", default="")
    parser.add_argument("--close-in-data", action="store_true")
    parser.add_argument("--hostile", default="")
    parser.add_argument("--slow", type=float, default=0.0)
    args = parser.parse_args()
    events = open(os.path.join(args.out, "events"), "a", buffering=1)
    lock = threading.Lock()

    def note(line):
        with lock:
            events.write(line + "\n")

    def session(conn):
        buffered = b""

        def send(reply):
            if args.slow:
                time.sleep(args.slow)
            data = reply.encode() + b"\r\n"
            if args.split:
                conn.sendall(data[:2])
                time.sleep(0.05)
                conn.sendall(data[2:])
            else:
                conn.sendall(data)

        def answer(step, reply):
            if args.stall == step:
                time.sleep(3600)
            if args.hostile.startswith(step + ":"):
                kind = args.hostile.split(":", 1)[1]
                note("HOSTILE " + kind)
                if kind == "endless":  # continuation lines as fast as they go, never a last one
                    line = (reply[:3] + "-" + "x" * 70 + "\r\n").encode()
                    while True:
                        conn.sendall(line * 100)
                elif kind == "dribble":  # one continuation line every 20 ms, never a last one
                    while True:
                        conn.sendall((reply[:3] + "-more\r\n").encode())
                        time.sleep(0.02)
                elif kind == "longline":  # a 10 MB line
                    conn.sendall((reply[:3] + " " + "y" * (10 * 1024 * 1024) + "\r\n").encode())
                    time.sleep(3600)
            send(reply)

        def read_line():
            nonlocal buffered
            while b"\n" not in buffered:
                chunk = conn.recv(4096)
                if not chunk:
                    return None
                buffered += chunk
            line, buffered = buffered.split(b"\n", 1)
            return line.rstrip(b"\r").decode("latin-1")

        try:
            if args.split:
                send("220-scripted.test")
                send("220-a banner of several lines")
            answer("greeting", args.greeting)
            while True:
                line = read_line()
                if line is None:
                    return
                note(line)
                verb = line.split(" ")[0].upper()
                if verb == "HELO":
                    answer("helo", "250 scripted.test")
                elif verb == "MAIL":
                    answer("mail", "250 OK")
                elif verb == "RCPT":
                    answer("rcpt", "250 OK")
                elif verb == "RSET":
                    send("250 OK")
                elif verb == "DATA":
                    answer("data", "354 go ahead")
                    if args.close_in_data:
                        while len(buffered) < 20:
                            chunk = conn.recv(4096)
                            if not chunk:
                                break
                            buffered += chunk
                        note("CLOSED IN DATA")
                        return
                    while b"\r\n.\r\n" not in buffered:
                        chunk = conn.recv(4096)
                        if not chunk:
                            return
                        buffered += chunk
                    data, buffered = buffered.split(b"\r\n.\r\n", 1)
                    note("MESSAGE %d bytes" % len(data))
                    answer("end", "250 accepted")
                elif verb == "QUIT":
                    send("221 bye")
                    return
                else:
                    send("500 what")
        except OSError:
            pass
        finally:
            conn.close()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        note("CONNECT")
        threading.Thread(target=session, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
