// Many slow clients against one server on loopback, and what they cost it.
//
// Opens COUNT connections that each download PATH and read RATE bytes per
// second (or upload a body at that rate to PATH), all from one epoll loop,
// so the client keeps up with thousands of connections where an asyncio
// client saturated first. Once all have started (or the start limit has
// passed), a second thread times a fresh request to FRESH on a new
// connection every 100 ms for SECONDS while they go on, and samples the
// threads and RSS of the given processes. Prints one line:
//
//   started=N start_s=S fresh_n=N fresh_p50_ms=X fresh_p99_ms=Y fresh_first_ms=F
//   fresh_p99_after_first_ms=Z threads_max=T rss_max_kib=R cpu_s=C
//
// fresh_first_ms is the first fresh request alone, sent as the last slow
// client starts, while the server is still taking the crowd in;
// fresh_p99_after_first_ms the p99 of the others, which meet it running.
//
// cpu_s is the processor time the given processes used from the first
// connection to the end: on a shared machine, where the latencies are noisy,
// the work each server did for the same load.
//
// --mode mixed opens, all at once, the clients that try to hold a server
// without signing in: --expect N bodies announced with Expect: 100-continue
// to --login PATH and sent a byte every 5 s once 100 Continue came; --ranges
// N multi-range GETs of PATH (Range: bytes=0-299999,300001-544000) that
// never read; --silent N connections that never send a byte; --bodies N
// bodies of 100 KB to --login PATH sent at RATE bytes per second; --chunkext
// N chunked bodies whose first chunk line is an endless extension, 4 KiB a
// second. The line then also gives closed=N, the connections the server
// ended meanwhile.
//
// Bounded in time and count; talks to 127.0.0.1 only. Built by run.sh:
//   g++ -O2 -std=c++20 -pthread slow_clients.cpp -o slow_clients
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Kind { Download, Upload, Expect, Ranges, Silent, Body, ChunkExt };

struct Options {
    bool upload = false;
    bool mixed = false;
    int expect = 0, ranges = 0, silent = 0, bodies = 0, chunkext = 0;
    std::string login = "/admin/login";
    int port = 0;
    std::string path, fresh;
    int count = 5000;
    int rate = 1024;
    double seconds = 10;
    double startLimit = 60;
    std::vector<int> pids;
};

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int openSocket(int port, int rcvbuf, bool blocking) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sum of Threads and VmRSS (KiB) over the processes.
std::pair<long, long> sample(const std::vector<int>& pids) {
    long threads = 0, rss = 0;
    for (int pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string key;
        long v = 0;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            s >> key >> v;
            if (key == "Threads:") threads += v;
            if (key == "VmRSS:") rss += v;
        }
    }
    return {threads, rss};
}

// CPU seconds (user and system) the processes have used so far.
double cpuSeconds(const std::vector<int>& pids) {
    double ticks = 0;
    for (int pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fields after the command's closing parenthesis; utime and stime
        // are the 14th and 15th of the whole line.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i >= 14) ticks += std::atof(field.c_str());
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One request on a fresh blocking connection, read to its close; its
// duration in seconds, 10 when it fails or takes longer.
double freshRequest(const Options& o) {
    const auto t0 = Clock::now();
    int fd = openSocket(o.port, 0, true);
    if (fd < 0) return 10;
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string req = "GET " + o.fresh + " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
    double took = 10;
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
        char buf[16384];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
        }
        if (n == 0) took = std::min(10.0, since(t0));
    }
    ::close(fd);
    return took;
}

struct Slow {
    Kind kind = Kind::Download;
    int fd = -1;
    std::size_t sent = 0;  // bytes of the request head sent
    std::string seen;      // response bytes until the head's end (downloads)
    bool started = false;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--mode") {
            o.upload = v == "upload";
            o.mixed = v == "mixed";
        } else if (k == "--expect") o.expect = std::atoi(v.c_str());
        else if (k == "--ranges") o.ranges = std::atoi(v.c_str());
        else if (k == "--silent") o.silent = std::atoi(v.c_str());
        else if (k == "--bodies") o.bodies = std::atoi(v.c_str());
        else if (k == "--chunkext") o.chunkext = std::atoi(v.c_str());
        else if (k == "--login") o.login = v;
        else if (k == "--port") o.port = std::atoi(v.c_str());
        else if (k == "--path") o.path = v;
        else if (k == "--fresh") o.fresh = v;
        else if (k == "--count") o.count = std::atoi(v.c_str());
        else if (k == "--rate") o.rate = std::atoi(v.c_str());
        else if (k == "--seconds") o.seconds = std::atof(v.c_str());
        else if (k == "--start-limit") o.startLimit = std::atof(v.c_str());
        else if (k == "--pids") {
            std::istringstream s(v);
            for (std::string p; std::getline(s, p, ',');) if (!p.empty()) o.pids.push_back(std::atoi(p.c_str()));
        }
    }
    if (o.port == 0 || o.path.empty() || o.fresh.empty()) {
        std::fprintf(stderr, "usage: slow_clients --mode download|upload --port P --path PATH --fresh PATH "
                             "[--count N] [--rate B] [--seconds S] [--start-limit S] [--pids a,b]\n");
        return 2;
    }
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);

    auto headOf = [&o](Kind k) -> std::string {
        const std::string post = "POST " + o.login + " HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n";
        switch (k) {
            case Kind::Upload:
                return "POST " + o.path + " HTTP/1.1\r\nHost: bench\r\nContent-Length: " + std::to_string(1ull << 30) +
                       "\r\n\r\n";
            case Kind::Expect: return post + "Expect: 100-continue\r\nContent-Length: 200\r\n\r\n";
            case Kind::Ranges:
                return "GET " + o.path + " HTTP/1.1\r\nHost: bench\r\nRange: bytes=0-299999,300001-544000\r\n\r\n";
            case Kind::Silent: return {};
            case Kind::Body: return post + "Content-Length: 100000\r\n\r\n";
            case Kind::ChunkExt: return post + "Transfer-Encoding: chunked\r\n\r\n1;";
            default: return "GET " + o.path + " HTTP/1.1\r\nHost: bench\r\n\r\n";
        }
    };
    std::vector<Kind> kinds;
    if (o.mixed) {
        const std::pair<Kind, int> plan[] = {{Kind::Expect, o.expect}, {Kind::Ranges, o.ranges}, {Kind::Silent, o.silent},
                                             {Kind::Body, o.bodies}, {Kind::ChunkExt, o.chunkext}};
        for (auto [k, n] : plan) kinds.insert(kinds.end(), static_cast<std::size_t>(n), k);
        o.count = static_cast<int>(kinds.size());
    } else {
        kinds.assign(static_cast<std::size_t>(o.count), o.upload ? Kind::Upload : Kind::Download);
    }
    std::vector<std::string> heads;
    for (int k = 0; k <= static_cast<int>(Kind::ChunkExt); ++k) heads.push_back(headOf(static_cast<Kind>(k)));
    const std::string piece(static_cast<std::size_t>(o.rate), 'u');
    const std::string extension(4096, 'e');
    const double cpuBefore = cpuSeconds(o.pids);
    int ep = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Slow> conns(static_cast<std::size_t>(o.count));
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < conns.size(); ++i) {
        conns[i].kind = kinds[i];
        const bool reads = kinds[i] == Kind::Download || kinds[i] == Kind::Ranges;
        conns[i].fd = openSocket(o.port, reads ? 4096 : 0, false);
        if (conns[i].fd < 0) continue;
        epoll_event e{};
        e.events = EPOLLOUT | EPOLLIN;
        e.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, conns[i].fd, &e);
    }

    int started = 0, closed = 0;
    long ticks = 0;
    double lastStart = 0;
    std::atomic<bool> measuring{false}, stop{false};
    std::vector<double> lat;
    long threadsMax = 0, rssMax = 0;
    std::thread fresh([&] {
        while (!measuring && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto end = Clock::now() + std::chrono::duration<double>(o.seconds);
        while (!stop && Clock::now() < end) {
            lat.push_back(freshRequest(o));
            auto [th, rss] = sample(o.pids);
            threadsMax = std::max(threadsMax, th);
            rssMax = std::max(rssMax, rss);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        stop = true;
    });

    auto drop = [&](Slow& c) {
        if (c.fd < 0) return;
        ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        c.fd = -1;
        ++closed;
    };
    auto markStarted = [&](Slow& c) {
        c.started = true;
        ++started;
        lastStart = since(t0);
        // From now on the client reads or writes only on its one-second tick.
        ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
    };
    std::vector<epoll_event> events(1024);
    auto nextTick = Clock::now() + std::chrono::seconds(1);
    char buf[4096];
    while (!stop) {
        if (!measuring && (started == o.count || since(t0) > o.startLimit)) measuring = true;
        int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 20);
        for (int k = 0; k < n; ++k) {
            Slow& c = conns[events[k].data.u64];
            if (c.fd < 0 || c.started) continue;
            if (events[k].events & (EPOLLERR | EPOLLHUP)) {
                drop(c);
                continue;
            }
            const std::string& head = heads[static_cast<std::size_t>(c.kind)];
            if ((events[k].events & EPOLLOUT) && c.sent <= head.size()) {
                ssize_t w = head.size() > c.sent ? ::send(c.fd, head.data() + c.sent, head.size() - c.sent, MSG_NOSIGNAL) : 0;
                if (w > 0) c.sent += static_cast<std::size_t>(w);
                if (w < 0 && errno != EAGAIN) {
                    drop(c);
                    continue;
                }
                if (c.sent == head.size()) {
                    c.sent = head.size() + 1;  // sent; wait for what follows
                    if (c.kind != Kind::Download && c.kind != Kind::Expect) {
                        markStarted(c);
                        continue;
                    }
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.u64 = events[k].data.u64;
                    ::epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &e);
                }
            }
            if ((events[k].events & EPOLLIN) && (c.kind == Kind::Download || c.kind == Kind::Expect)) {
                // Just enough to see the answer's head; the body waits.
                ssize_t r = ::recv(c.fd, buf, std::min<std::size_t>(sizeof buf, 512), 0);
                if (r <= 0) {
                    if (r == 0 || errno != EAGAIN) drop(c);
                    continue;
                }
                c.seen.append(buf, static_cast<std::size_t>(r));
                if (c.seen.find("\r\n\r\n") != std::string::npos) {
                    std::string().swap(c.seen);
                    markStarted(c);
                }
            }
        }
        if (Clock::now() >= nextTick) {
            nextTick += std::chrono::seconds(1);
            ++ticks;
            for (Slow& c : conns) {
                if (c.fd < 0 || !c.started) continue;
                ssize_t r = 1;
                switch (c.kind) {
                    case Kind::Download:
                        r = ::recv(c.fd, buf, std::min<std::size_t>(sizeof buf, piece.size()), MSG_DONTWAIT);
                        break;
                    case Kind::Upload:
                    case Kind::Body:
                        r = ::send(c.fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                        break;
                    case Kind::Expect:
                        if (ticks % 5 == 0) r = ::send(c.fd, "{", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                        break;
                    case Kind::ChunkExt:
                        r = ::send(c.fd, extension.data(), extension.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                        break;
                    case Kind::Ranges:
                    case Kind::Silent:
                        // Never read, never send: only a close shows.
                        r = ::recv(c.fd, buf, 1, MSG_DONTWAIT | MSG_PEEK);
                        if (r < 0 && errno == EAGAIN) r = 1;
                        break;
                }
                if (r == 0 || (r < 0 && errno != EAGAIN)) drop(c);
            }
        }
    }
    fresh.join();
    const double cpu = cpuSeconds(o.pids) - cpuBefore;
    const int closedByServer = closed;
    for (Slow& c : conns) drop(c);

    // The first fresh request goes out as the last slow client starts, while
    // the server still takes in the crowd; the rest meet it running.
    const double first = lat.empty() ? NAN : lat.front() * 1000;
    std::vector<double> after(lat.size() > 1 ? lat.begin() + 1 : lat.end(), lat.end());
    std::sort(lat.begin(), lat.end());
    std::sort(after.begin(), after.end());
    auto pctOf = [](const std::vector<double>& v, double q) -> double {
        if (v.empty()) return NAN;
        return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))] * 1000;
    };
    auto pct = [&](double q) { return pctOf(lat, q); };
    std::printf("started=%d start_s=%.2f fresh_n=%zu fresh_p50_ms=%.1f fresh_p99_ms=%.1f fresh_first_ms=%.1f "
                "fresh_p99_after_first_ms=%.1f threads_max=%ld rss_max_kib=%ld cpu_s=%.2f",
                started, started == o.count ? lastStart : NAN, lat.size(), pct(0.5), pct(0.99), first,
                pctOf(after, 0.99), threadsMax, rssMax, cpu);
    if (o.mixed) std::printf(" closed=%d", closedByServer);
    std::printf("\n");
    return 0;
}
