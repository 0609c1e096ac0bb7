#!/usr/bin/env python3
"""Holds many idle keep-alive connections open on a server, checks that a
second client still gets answers, and prints the server's peak memory.

usage: idle_conns.py PORT PID[,PID...] [COUNT]
The memory is summed over the given processes (a server's master and
workers); IDLE_PATH (default /) is the path each connection asks for once.
"""
import os
import resource
import socket
import sys
import time

# A server that cannot take another connection makes the run fail, not hang.
socket.setdefaulttimeout(float(os.environ.get("IDLE_TIMEOUT", "30")))
REQUEST = b"GET " + os.environ.get("IDLE_PATH", "/").encode() + b" HTTP/1.1\r\nHost: bench\r\n\r\n"


def read_answer(sock):
    """Reads one answer with a Content-Length; returns its status."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed before the head")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed inside the body")
        body += chunk
    return int(head.split(b" ")[1])


def status_kb(pids, field):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    total += int(line.split()[1])
    return total


def threads(pids):
    return status_kb(pids, "Threads")


def main():
    port, pid = int(sys.argv[1]), [int(p) for p in sys.argv[2].split(",") if p]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if hard < count + 100:
        sys.exit(f"file descriptor limit {hard} is below {count + 100}")

    rss_before = status_kb(pid, "VmRSS")
    conns = []
    start = time.monotonic()
    for i in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(REQUEST)
        if read_answer(s) != 200:
            sys.exit(f"connection {i}: unexpected status")
        conns.append(s)
    opened = time.monotonic() - start
    time.sleep(1.0)  # let the server settle with everything idle

    probe = socket.create_connection(("127.0.0.1", port))
    times = []
    for _ in range(200):
        t = time.monotonic()
        probe.sendall(REQUEST)
        if read_answer(probe) != 200:
            sys.exit("second client: unexpected status")
        times.append(time.monotonic() - t)
    probe.close()
    times.sort()

    # The idle connections must still be usable.
    for s in conns[:: max(1, count // 100)]:
        s.sendall(REQUEST)
        if read_answer(s) != 200:
            sys.exit("an idle connection stopped answering")

    rss = status_kb(pid, "VmRSS")
    hwm = status_kb(pid, "VmHWM")
    print(f"idle keep-alive connections: {count} (opened in {opened:.1f} s)")
    print(f"server threads:              {threads(pid)}")
    print(f"server RSS before / now:     {rss_before / 1024:.1f} MB / {rss / 1024:.1f} MB")
    print(f"server peak RSS (VmHWM):     {hwm / 1024:.1f} MB  (goal < 150 MB)")
    print(f"per idle connection:         {(rss - rss_before) / count:.2f} kB")
    print(f"second client, 200 requests: median {times[len(times) // 2] * 1e3:.2f} ms,"
          f" p99 {times[int(len(times) * 0.99)] * 1e3:.2f} ms")
    for s in conns:
        s.close()


if __name__ == "__main__":
    main()
