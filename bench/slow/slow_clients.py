#!/usr/bin/env python3
"""Many slow clients against one server on loopback, and what they cost it.

Opens COUNT connections that each download PATH and read RATE bytes per
second (or upload a body of that rate to PATH); once all have started, a
fresh request to FRESH on a new connection is timed every 100 ms for
SECONDS while they go on. Prints one line of results:

  started=N start_s=S fresh_n=N fresh_p50_ms=X fresh_p99_ms=Y threads_max=T rss_max_kib=R

Bounded in time (--seconds) and in count; talks to 127.0.0.1 only.
"""
import argparse
import asyncio
import resource
import socket
import time


def proc_sample(pids):
    threads = rss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("Threads:"):
                        threads += int(line.split()[1])
                    elif line.startswith("VmRSS:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return threads, rss


async def connect(port, rcvbuf=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.setblocking(False)
    await asyncio.get_running_loop().sock_connect(s, ("127.0.0.1", port))
    return await asyncio.open_connection(sock=s)


async def slow_download(port, path, rate, started, stop):
    try:
        reader, writer = await connect(port, 4096)
        writer.write(f"GET {path} HTTP/1.1\r\nHost: bench\r\n\r\n".encode())
        await reader.readuntil(b"\r\n\r\n")
        started.append(time.monotonic())
        while not stop.is_set():
            await reader.read(rate)
            await asyncio.sleep(1)
        writer.close()
    except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
        pass


async def slow_upload(port, path, rate, started, stop):
    try:
        reader, writer = await connect(port)
        writer.write(f"POST {path} HTTP/1.1\r\nHost: bench\r\nContent-Length: {1 << 30}\r\n\r\n".encode())
        await writer.drain()
        started.append(time.monotonic())
        piece = b"u" * rate
        while not stop.is_set():
            writer.write(piece)
            await writer.drain()
            await asyncio.sleep(1)
        writer.close()
    except OSError:
        pass


async def fresh_request(port, path):
    t0 = time.monotonic()
    try:
        reader, writer = await asyncio.wait_for(connect(port), 10)
        writer.write(f"GET {path} HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n".encode())
        await asyncio.wait_for(reader.read(), 10)
        writer.close()
    except (OSError, asyncio.TimeoutError):
        return 10.0
    return time.monotonic() - t0


async def main(a):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    pids = [int(p) for p in a.pids.split(",") if p]
    stop = asyncio.Event()
    started = []
    t0 = time.monotonic()
    client = slow_download if a.mode == "download" else slow_upload
    tasks = [asyncio.create_task(client(a.port, a.path, a.rate, started, stop)) for _ in range(a.count)]
    # First every slow client starts (or the start limit passes), then the
    # fresh requests are timed while they all go on.
    while len(started) < a.count and time.monotonic() - t0 < a.start_limit:
        await asyncio.sleep(0.05)
    start_s = (max(started) - t0) if len(started) == a.count else float("nan")
    lat = []
    threads_max = rss_max = 0
    end = time.monotonic() + a.seconds
    while time.monotonic() < end:
        lat.append(await fresh_request(a.port, a.fresh))
        th, rss = proc_sample(pids)
        threads_max, rss_max = max(threads_max, th), max(rss_max, rss)
        await asyncio.sleep(0.1)
    stop.set()
    for t in tasks:
        t.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)
    lat.sort()
    p = lambda q: lat[min(len(lat) - 1, int(q * len(lat)))] * 1000
    print(f"started={len(started)} start_s={start_s:.2f} fresh_n={len(lat)} fresh_p50_ms={p(0.5):.1f} "
          f"fresh_p99_ms={p(0.99):.1f} threads_max={threads_max} rss_max_kib={rss_max}")


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=["download", "upload"], default="download")
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--path", required=True)
    ap.add_argument("--fresh", required=True)
    ap.add_argument("--count", type=int, default=5000)
    ap.add_argument("--rate", type=int, default=1024)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--start-limit", type=float, default=60)
    ap.add_argument("--pids", default="")
    asyncio.run(main(ap.parse_args()))
