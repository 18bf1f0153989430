"""Scripted FTP server for tests: answers a login and serves listings given on the command line,
byte for byte, whatever they hold (names no file system allows, endless replies, trees without
end).

Prints "PORT <n>" on its standard output once it listens, then serves until killed.
  scriptedserver.py [--mlsd FOLDER FILE]... [--endless FOLDER KIND]... [--fail-first FOLDER]...
                    [--tree FOLDER WIDTH]...
FOLDER is the server path as a client changes to it ("/" the login folder, "/in/"). --mlsd
serves the bytes of FILE (read anew for every listing) as the folder's MLSD reply; --endless
sends an MLSD reply that never ends: KIND "long" repeats lines of 4 KiB (names "*.txt"), "many"
short lines (names "*.log"). --fail-first answers the first MLSD of the folder with "451".
--tree makes up the folder and every folder below it as it is asked for: each holds WIDTH
subfolders "d0", "d1", ... and one file "f.txt", without end. Other folders list as empty.
"""
import argparse
import socket
import sys
import threading


def endless(kind):
    if kind == "long":
        name = b"x" * 4000
        line = b"type=file;modify=20260101000000; " + name + b"%08d.txt\r\n"
    else:
        line = b"type=file;modify=20260101000000; f%08d.log\r\n"
    n = 0
    while True:
        chunk = b"".join(line % (n + i) for i in range(256))
        n += 256
        yield chunk


def made_up(width):
    entries = ["type=dir;modify=20260101000000; d%d" % i for i in range(width)]
    entries.append("type=file;modify=20260101000000; f.txt")
    return ("\r\n".join(entries) + "\r\n").encode()


class Session(threading.Thread):
    def __init__(self, conn, listings, endless_kinds, fail_first, trees):
        super().__init__(daemon=True)
        self.conn = conn
        self.listings = listings
        self.endless_kinds = endless_kinds
        self.fail_first = fail_first
        self.trees = trees
        self.cwd = "/"
        self.data_listener = None

    def reply(self, text):
        self.conn.sendall(text.encode() + b"\r\n")

    def open_passive(self):
        if self.data_listener:
            self.data_listener.close()
        self.data_listener = socket.socket()
        self.data_listener.bind(("127.0.0.1", 0))
        self.data_listener.listen(1)
        return self.data_listener.getsockname()[1]

    def change_folder(self, arg):
        path = arg if arg.startswith("/") else self.cwd + arg
        if not path.endswith("/"):
            path += "/"
        self.cwd = path

    def listing(self):
        if self.cwd in self.listings:
            with open(self.listings[self.cwd], "rb") as f:
                return f.read()
        for folder, width in self.trees.items():
            if self.cwd.startswith(folder):
                return made_up(width)
        return b""

    def send_listing(self):
        if not self.data_listener:
            self.reply("425 use EPSV first")
            return
        with FAIL_LOCK:
            failing = self.cwd in self.fail_first
            self.fail_first.discard(self.cwd)
        if failing:
            self.data_listener.close()
            self.data_listener = None
            self.reply("451 Requested action aborted: local error in processing")
            return
        self.reply("150 here it comes")
        data, _ = self.data_listener.accept()
        self.data_listener.close()
        self.data_listener = None
        try:
            if self.cwd in self.endless_kinds:
                for chunk in endless(self.endless_kinds[self.cwd]):
                    data.sendall(chunk)
            else:
                data.sendall(self.listing())
        except OSError:
            data.close()
            self.reply("426 transfer aborted")
            return
        data.close()
        self.reply("226 done")

    def run(self):
        try:
            self.reply("220 scripted server ready")
            buf = b""
            while True:
                while b"\n" not in buf:
                    more = self.conn.recv(4096)
                    if not more:
                        return
                    buf += more
                line, buf = buf.split(b"\n", 1)
                words = line.decode("latin-1").strip().split(" ", 1)
                cmd = words[0].upper()
                arg = words[1] if len(words) > 1 else ""
                if cmd == "USER":
                    self.reply("331 password please")
                elif cmd == "PASS":
                    self.reply("230 logged in")
                elif cmd == "PWD":
                    self.reply('257 "/"')
                elif cmd == "CWD":
                    self.change_folder(arg)
                    self.reply("250 ok")
                elif cmd == "TYPE":
                    self.reply("200 ok")
                elif cmd == "EPSV":
                    self.reply("229 Entering Extended Passive Mode (|||%d|)" % self.open_passive())
                elif cmd == "PASV":
                    port = self.open_passive()
                    self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
                elif cmd == "MLSD":
                    self.send_listing()
                elif cmd == "QUIT":
                    self.reply("221 bye")
                    return
                else:
                    self.reply("502 not implemented")
        except OSError:
            pass
        finally:
            self.conn.close()


FAIL_LOCK = threading.Lock()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mlsd", nargs=2, action="append", default=[], metavar=("FOLDER", "FILE"))
    ap.add_argument("--endless", nargs=2, action="append", default=[], metavar=("FOLDER", "KIND"))
    ap.add_argument("--fail-first", action="append", default=[], metavar="FOLDER")
    ap.add_argument("--tree", nargs=2, action="append", default=[], metavar=("FOLDER", "WIDTH"))
    args = ap.parse_args()
    listings = dict(args.mlsd)
    endless_kinds = dict(args.endless)
    fail_first = set(args.fail_first)
    trees = {folder: int(width) for folder, width in args.tree}

    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print("PORT %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        Session(conn, listings, endless_kinds, fail_first, trees).start()


if __name__ == "__main__":
    sys.exit(main())
