"""A local FTP server for the tests: pyftpdlib on 127.0.0.1 with a port chosen by the system.

Arguments: home folder, user name, password, anonymous access ("none", "read" or "write"), and
optionally a fault the server shows (see FAULTS). Prints "READY <port>" once it listens, and ends
when its standard input closes (the test ended).
"""
import io
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

KEPT_BYTES = 1000


class ShortStoreFS(AbstractedFS):
    """Keeps only the first KEPT_BYTES of every stored file, and still answers 226."""

    def open(self, filename, mode):
        f = super().open(filename, mode)
        if "w" in mode or "a" in mode or "+" in mode:
            write = f.write

            def short_write(data):
                room = max(0, KEPT_BYTES - f.tell())
                write(data[:room])
                return len(data)

            f.write = short_write
        return f


class HalfFetchFS(AbstractedFS):
    """Sends the first half of every file, and still answers 226 (SIZE tells the whole size)."""

    def open(self, filename, mode):
        if "r" in mode and "+" not in mode:
            with super().open(filename, mode) as f:
                data = f.read()
            half = io.BytesIO(data[: len(data) // 2])
            half.name = filename
            return half
        return super().open(filename, mode)


class DroppingDTP(DTPHandler):
    """Hangs up the whole session once KEPT_BYTES of an upload have come in."""

    def handle_read(self):
        super().handle_read()
        if self.receive and self.tot_bytes_received >= KEPT_BYTES and self.cmd_channel.connected:
            self.cmd_channel.close()

    handle_read_event = handle_read


def refuse_rename(self, path):
    self.respond("550 Renaming is not allowed here.")


def refuse_upload(self, file, mode="w"):
    self.respond("553 Could not create file.")


# fault name: attributes of the handler class that show it
FAULTS = {
    "none": {},
    "short-upload": {"abstracted_fs": ShortStoreFS},
    "half-download": {"abstracted_fs": HalfFetchFS, "use_sendfile": False},
    "drop-upload": {"dtp_handler": DroppingDTP},
    "refuse-rename": {"ftp_RNFR": refuse_rename},
    "refuse-upload": {"ftp_STOR": refuse_upload},
}


def main():
    home, user, password, anonymous = sys.argv[1:5]
    fault = sys.argv[5] if len(sys.argv) > 5 else "none"
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")
    if anonymous != "none":
        import warnings
        warnings.simplefilter("ignore")
        authorizer.add_anonymous(home, perm="elradfmwMT" if anonymous == "write" else "elr")
    handler = type("Handler", (FTPHandler,), dict(FAULTS[fault]))
    handler.authorizer = authorizer
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), handler)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    print("READY", server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
