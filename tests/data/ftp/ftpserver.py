"""Test FTP server: one user with a home folder on a loopback port, plain or with explicit TLS.

Prints "PORT <n>" on its standard output once it listens, then serves until killed.
  ftpserver.py --home DIR --user NAME --password PW [--port N] [--cert PEM --key PEM] [--no-mlsd]
"""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--home", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--no-mlsd", action="store_true")
    args = ap.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")

    if args.cert:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class DataHandler(TLS_DTPHandler):
            # The client may start the data connection's TLS handshake before it sends the
            # listing command. A plain data handler is not readable until a transfer begins and
            # closes a connection that is readable before; stay readable while the TLS accept
            # runs so the handshake can finish.
            def readable(self):
                if self._ssl_accepting:
                    return True
                return super().readable()

        class Handler(TLS_FTPHandler):
            pass

        Handler.certfile = args.cert
        Handler.keyfile = args.key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        Handler.dtp_handler = DataHandler
    else:
        class Handler(FTPHandler):
            pass

    if args.no_mlsd:
        Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}

    Handler.authorizer = authorizer
    Handler.banner = "test server ready"
    Handler.passive_ports = None
    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
