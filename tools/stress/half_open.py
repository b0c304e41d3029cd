#!/usr/bin/python3
"""Holds COUNT idle connections to HOST:PORT for SECONDS, each with a request
begun and never finished, as a slow or hostile client would:
    half_open.py PORT COUNT SECONDS
Prints how many connections were begun and how many the server answered or
closed by the end."""
import socket
import sys
import time


def main():
    port, count, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    held = []
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))  # completes in the background
        held.append(s)
    time.sleep(1)
    begun = 0
    for s in held:
        try:
            s.send(b"GET /L/")
            begun += 1
        except OSError:
            pass
    print(f"half-open: {count} connections opened, {begun} with half a request sent", flush=True)
    time.sleep(seconds)
    answered = 0
    for s in held:
        try:
            s.recv(1)  # a reply or the end: the server dealt with it
            answered += 1
        except BlockingIOError:
            pass
        except OSError:
            answered += 1
        s.close()
    print(f"half-open: the server answered or closed {answered} of them", flush=True)


if __name__ == "__main__":
    main()
