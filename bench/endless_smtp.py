#!/usr/bin/env python3
"""A mail server whose reply to HELO or EHLO never ends: "250-" continuation lines for ever.

    endless_smtp.py flood|trickle RESULT_FILE

Prints "PORT n" once it listens on 127.0.0.1, takes one client, greets it and answers its first
command with endless "250-" lines: as fast as the client takes them (flood) or one every half
second (trickle). When the client closes the connection it writes the seconds from the client's
command to the close into RESULT_FILE and ends; it never ends by itself otherwise.
"""
import select
import socket
import sys
import time

mode, result = sys.argv[1], sys.argv[2]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print("PORT %d" % listener.getsockname()[1], flush=True)
client, _ = listener.accept()
client.sendall(b"220 bench ready\r\n")
seen = b""
while b"\n" not in seen:
    chunk = client.recv(4096)
    if not chunk:
        sys.exit(1)
    seen += chunk
start = time.monotonic()
line = b"250-still talking about the weather, the queue and everything else\r\n"
flood = line * 1024
client.setblocking(False)
closed = False
while not closed:
    readable, writable, _ = select.select([client], [client] if mode == "flood" else [], [], 0.5)
    if readable:
        try:
            closed = client.recv(65536) == b""
        except OSError:
            closed = True
    try:
        if mode == "flood" and writable:
            client.send(flood)
        elif mode == "trickle" and not readable:
            client.send(line)
    except OSError:
        closed = True
with open(result, "w") as out:
    out.write("%.1f\n" % (time.monotonic() - start))
