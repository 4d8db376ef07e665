// A TCP relay on loopback that holds every byte a fixed time in each
// direction, so that an export's cost over a network can be measured on one
// machine: a client connects to the relay's port, the relay connects to the
// target port, and what either side sends reaches the other `delay` later.
//
//   latency_relay --to PORT --delay-us MICROSECONDS [--listen PORT]
//                 [--max-seconds S] [--idle-seconds S]
//
// It listens on 127.0.0.1 only and connects to 127.0.0.1 only. It prints
// "listening PORT" on stdout once it accepts (--listen 0, the default, takes
// a free port). It ends by itself: after --max-seconds (default 600) in all,
// or --idle-seconds (default 60) without any connection open. At most 16
// connections at once; a direction holding 8 MB not yet delivered stops
// reading until it drains.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxConnections = 16;
constexpr size_t kMaxHeld = 8 << 20;

struct Options {
  int listen_port = 0;
  int target_port = 0;
  std::chrono::microseconds delay{0};
  std::chrono::seconds max_time{600};
  std::chrono::seconds idle_time{60};
};

// Bytes read from one side, due at the other side at `due`.
struct Chunk {
  Clock::time_point due;
  std::string bytes;
  size_t sent = 0;
};

// One direction of a connection: from `in` to `out`.
struct Direction {
  int in = -1;
  int out = -1;
  std::deque<Chunk> held;
  size_t held_bytes = 0;
  bool in_closed = false;  // `in` sent its end; pass it on once drained
  bool out_shut = false;
};

struct Pair {
  Direction up;    // client to target
  Direction down;  // target to client
  bool broken = false;
};

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void NoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

int Listen(int port, int* bound_port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(port);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    std::perror("latency_relay: listen");
    std::exit(1);
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *bound_port = ntohs(a.sin_port);
  SetNonBlocking(fd);
  return fd;
}

// A blocking connect on loopback: it succeeds or fails at once.
int ConnectTarget(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  NoDelay(fd);
  SetNonBlocking(fd);
  return fd;
}

// Reads what `d.in` has; false when the connection failed.
bool ReadSide(Direction& d, Clock::time_point now, std::chrono::microseconds delay) {
  char buf[64 * 1024];
  const ssize_t n = ::read(d.in, buf, sizeof buf);
  if (n > 0) {
    d.held.push_back(Chunk{now + delay, std::string(buf, static_cast<size_t>(n)), 0});
    d.held_bytes += static_cast<size_t>(n);
    return true;
  }
  if (n == 0) {
    d.in_closed = true;
    return true;
  }
  return errno == EAGAIN || errno == EINTR;
}

// Writes what is due; false when the connection failed.
bool WriteDue(Direction& d, Clock::time_point now) {
  while (!d.held.empty() && d.held.front().due <= now) {
    Chunk& c = d.held.front();
    const ssize_t n = ::send(d.out, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    c.sent += static_cast<size_t>(n);
    if (c.sent < c.bytes.size()) return true;
    d.held_bytes -= c.bytes.size();
    d.held.pop_front();
  }
  if (d.in_closed && d.held.empty() && !d.out_shut) {
    ::shutdown(d.out, SHUT_WR);
    d.out_shut = true;
  }
  return true;
}

bool Finished(const Pair& p) { return p.broken || (p.up.out_shut && p.down.out_shut); }

void Close(Pair& p) {
  ::close(p.up.in);
  ::close(p.down.in);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const long v = std::strtol(argv[i + 1], nullptr, 10);
    if (k == "--listen") o.listen_port = static_cast<int>(v);
    else if (k == "--to") o.target_port = static_cast<int>(v);
    else if (k == "--delay-us") o.delay = std::chrono::microseconds(v);
    else if (k == "--max-seconds") o.max_time = std::chrono::seconds(v);
    else if (k == "--idle-seconds") o.idle_time = std::chrono::seconds(v);
    else {
      std::fprintf(stderr, "latency_relay: unknown option %s\n", k.c_str());
      std::exit(2);
    }
  }
  if (argc % 2 != 1 || o.target_port <= 0 || o.target_port > 65535 || o.delay.count() < 0 ||
      o.delay > std::chrono::seconds(1) || o.max_time.count() <= 0 || o.max_time > std::chrono::hours(2) ||
      o.idle_time.count() <= 0) {
    std::fprintf(stderr,
                 "usage: latency_relay --to PORT --delay-us US (at most 1 s) [--listen PORT] "
                 "[--max-seconds S (at most 7200)] [--idle-seconds S]\n");
    std::exit(2);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  int port = 0;
  const int listener = Listen(o.listen_port, &port);
  std::printf("listening %d\n", port);
  std::fflush(stdout);

  const Clock::time_point end = Clock::now() + o.max_time;
  Clock::time_point idle_since = Clock::now();
  std::vector<std::unique_ptr<Pair>> pairs;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= end) break;
    if (pairs.empty() && now - idle_since >= o.idle_time) break;

    // What to wait for, and until when: the next chunk due, else the ends.
    Clock::time_point wake = std::min(end, idle_since + o.idle_time);
    if (!pairs.empty()) wake = end;
    std::vector<pollfd> fds;
    fds.push_back({listener, static_cast<short>(pairs.size() < kMaxConnections ? POLLIN : 0), 0});
    for (auto& p : pairs) {
      for (Direction* d : {&p->up, &p->down}) {
        const bool may_read = !d->in_closed && d->held_bytes < kMaxHeld;
        const bool must_write = !d->held.empty() && d->held.front().due <= now;
        fds.push_back({d->in, static_cast<short>(may_read ? POLLIN : 0), 0});
        fds.push_back({d->out, static_cast<short>(must_write ? POLLOUT : 0), 0});
        if (!d->held.empty() && !must_write) wake = std::min(wake, d->held.front().due);
      }
    }
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(wake - now, Clock::duration(0)));
    const timespec ts{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
    if (::ppoll(fds.data(), fds.size(), &ts, nullptr) < 0 && errno != EINTR) break;

    const Clock::time_point after = Clock::now();
    if (fds[0].revents & POLLIN) {
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client >= 0) {
        const int target = ConnectTarget(o.target_port);
        if (target < 0) {
          ::close(client);
        } else {
          NoDelay(client);
          auto p = std::make_unique<Pair>();
          p->up.in = p->down.out = client;
          p->up.out = p->down.in = target;
          pairs.push_back(std::move(p));
        }
      }
    }
    size_t at = 1;
    for (auto& p : pairs) {
      for (Direction* d : {&p->up, &p->down}) {
        if (!d->in_closed && (fds[at].revents & (POLLIN | POLLHUP | POLLERR))) {
          p->broken |= !ReadSide(*d, after, o.delay);
        }
        at += 2;
      }
      for (Direction* d : {&p->up, &p->down}) p->broken |= !WriteDue(*d, after);
    }
    for (size_t i = pairs.size(); i-- > 0;) {
      if (Finished(*pairs[i])) {
        Close(*pairs[i]);
        pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
        if (pairs.empty()) idle_since = after;
      }
    }
  }
  for (auto& p : pairs) Close(*p);
  ::close(listener);
  return 0;
}
