"""An HTTP server on 127.0.0.1 (or ADDRESS) for the throughput test: GET /paced sends a known
number of bytes at a known rate (chunks at fixed intervals); GET /moved/HOST:PORT/PATH redirects
(302) to http://HOST:PORT/PATH; GET /loop redirects (302) to itself; every other path serves files of a folder like http.server. With HOST_LOG the Host header of every request is appended to that file,
one line each. Prints the port it listens on, then serves until killed.

usage: paced_http.py FOLDER TOTAL_BYTES CHUNK_BYTES INTERVAL_SECONDS [ADDRESS [HOST_LOG]]
"""
import functools
import http.server
import sys
import time

folder, total, chunk, interval = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
address = sys.argv[5] if len(sys.argv) > 5 else "127.0.0.1"
host_log = sys.argv[6] if len(sys.argv) > 6 else None


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if host_log:
            with open(host_log, "a") as log:
                log.write(str(self.headers.get("Host")) + "\n")
        if self.path.startswith("/moved/"):
            self.send_response(302)
            self.send_header("Location", "http://" + self.path[len("/moved/"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path == "/loop":
            self.send_response(302)
            self.send_header("Location", "/loop")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path != "/paced":
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(total))
        self.end_headers()
        sent = 0
        while sent < total:
            n = min(chunk, total - sent)
            self.wfile.write(b"x" * n)
            self.wfile.flush()
            sent += n
            if sent < total:
                time.sleep(interval)


server = http.server.ThreadingHTTPServer((address, 0), functools.partial(Handler, directory=folder))
print(server.server_address[1], flush=True)
server.serve_forever()
