"""An HTTP server on 127.0.0.1 for the throughput test: GET /paced sends a known number of bytes
at a known rate (chunks at fixed intervals); every other path serves files of a folder like
http.server. Prints the port it listens on, then serves until killed.

usage: paced_http.py FOLDER TOTAL_BYTES CHUNK_BYTES INTERVAL_SECONDS
"""
import functools
import http.server
import sys
import time

folder, total, chunk, interval = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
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


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
print(server.server_address[1], flush=True)
server.serve_forever()
