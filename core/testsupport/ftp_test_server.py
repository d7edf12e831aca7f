"""A local FTP server for the tests: pyftpdlib on 127.0.0.1 with a port chosen by the system.

Arguments: home folder, user name, password, anonymous access ("none", "read" or "write").
Prints "READY <port>" once it listens, and ends when its standard input closes (the test ended).
"""
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    home, user, password, anonymous = sys.argv[1:5]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")
    if anonymous != "none":
        import warnings
        warnings.simplefilter("ignore")
        authorizer.add_anonymous(home, perm="elradfmwMT" if anonymous == "write" else "elr")
    handler = type("Handler", (FTPHandler,), {})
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
