"""Test HTTPS server: answers every GET with one file's content, on a loopback port.

Prints "PORT <n>" on its standard output once it listens, then serves until killed. Each request
is logged on standard error as "GET <path>".
  httpsserver.py --cert PEM --key PEM --body FILE [--status N] [--delay SECONDS]
"""
import argparse
import http.server
import ssl
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--body", required=True)
    ap.add_argument("--status", type=int, default=200)
    ap.add_argument("--delay", type=float, default=0.0)
    args = ap.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            sys.stderr.write("GET %s\n" % self.path)
            sys.stderr.flush()
            if args.delay:
                time.sleep(args.delay)
            with open(args.body, "rb") as f:
                body = f.read()
            self.send_response(args.status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, fmt, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
