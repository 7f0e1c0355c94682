// The view benchmark's yardstick: the least a server can do to serve one event stream to many
// readers, in C on one thread over epoll. Every 1/HZ seconds it makes one event text, a frame
// event of the form joint_view sends, numbered, and sends it to every reader; a reader still
// taking an earlier event skips to the newest once it has. A reader is a connection that has
// sent a request's headers, read up to their blank line and never parsed, and its answer is
// unchunked. It listens on 127.0.0.1 at a port the system picks, says "open
// http://127.0.0.1:PORT/" as joint_view does, and on SIGINT or SIGTERM says how many events
// it sent and ends.
#define _GNU_SOURCE  // accept4
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

enum { kMostReaders = 65536, kEvents = 256, kMostEvent = 2048 };

static const char kAnswer[] =
    "HTTP/1.0 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n\r\n"
    "retry: 1000\n\n";

// One connection, found by its descriptor: the last bytes of its request while it is one,
// then the part of an event the socket has not taken yet.
struct reader {
  int state;  // 0 none, 1 sending its request, 2 reading the stream
  char tail[4];
  char pending[kMostEvent];
  int pending_size;
  int pending_sent;
  int streams_at;  // its place in streams[]
};

static struct reader readers[kMostReaders];
// Every connection reading the stream, densely.
static int streams[kMostReaders];
static int stream_count = 0;
static char event[kMostEvent];
static int event_size = 0;
static unsigned long long events_sent = 0;

static void fail(const char* what) {
  fprintf(stderr, "events_reference: %s: %s\n", what, strerror(errno));
  exit(1);
}

// The frame event of number, in event: joint_view's form, the fixed frame's values.
static void make_event(unsigned long long number) {
  int n = snprintf(event, sizeof event,
                   "event: frame\ndata: {\"connection\":1,\"frame\":%llu,\"kinds\":\"", number);
  for (int slot = 0; slot < 42; ++slot) event[n++] = 'n';
  n += snprintf(event + n, sizeof event - (size_t)n, "\",\"texts\":[");
  for (int slot = 0; slot < 42; ++slot) {
    n += snprintf(event + n, sizeof event - (size_t)n, "%s\"%d.%d0%d\"", slot > 0 ? "," : "",
                  slot / 3, slot % 3 + 1, slot % 3 + 1);
  }
  n += snprintf(event + n, sizeof event - (size_t)n, "]}\n\n");
  event_size = n;
}

static void watch(int epoll, int fd, uint32_t events, int op) {
  struct epoll_event want = {.events = events, .data.fd = fd};
  if (epoll_ctl(epoll, op, fd, &want) != 0) fail("epoll_ctl");
}

static void drop(int fd) {
  struct reader* r = &readers[fd];
  if (r->state == 2) {
    const int last = streams[--stream_count];
    streams[r->streams_at] = last;
    readers[last].streams_at = r->streams_at;
  }
  r->state = 0;
  (void)close(fd);  // ignored: nothing is left to do with a connection that failed to close
}

// Sends what fd has pending; false once the connection has failed and is dropped.
static int send_pending(int epoll, int fd) {
  struct reader* r = &readers[fd];
  while (r->pending_sent < r->pending_size) {
    const ssize_t n = send(fd, r->pending + r->pending_sent,
                           (size_t)(r->pending_size - r->pending_sent), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      watch(epoll, fd, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
      return 1;
    }
    if (n <= 0) {
      drop(fd);
      return 0;
    }
    r->pending_sent += (int)n;
  }
  r->pending_size = 0;
  r->pending_sent = 0;
  return 1;
}

// The event to every reader that has taken the last one; the others skip it. Counted as sent
// once begun.
static void send_event(int epoll) {
  for (int i = stream_count - 1; i >= 0; --i) {
    const int fd = streams[i];
    struct reader* r = &readers[fd];
    if (r->pending_size > 0) continue;
    memcpy(r->pending, event, (size_t)event_size);
    r->pending_size = event_size;
    ++events_sent;
    (void)send_pending(epoll, fd);  // a dropped reader is out of the list already
  }
}

// A connection's request bytes, up to the blank line after its headers, then its answer.
static void read_request(int epoll, int fd) {
  struct reader* r = &readers[fd];
  char bytes[4096];
  const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    drop(fd);
    return;
  }
  if (r->state == 2) return;  // a reader's later bytes are read and ignored
  for (ssize_t i = 0; i < n && r->state == 1; ++i) {
    memmove(r->tail, r->tail + 1, 3);
    r->tail[3] = bytes[i];
    if (memcmp(r->tail, "\r\n\r\n", 4) == 0) {
      r->state = 2;
      r->streams_at = stream_count;
      streams[stream_count++] = fd;
      memcpy(r->pending, kAnswer, sizeof kAnswer - 1);
      r->pending_size = sizeof kAnswer - 1;
      r->pending_sent = 0;
      (void)send_pending(epoll, fd);  // a dropped reader is out of the list already
    }
  }
}

int main(int argc, char** argv) {
  const double hz = argc == 2 ? atof(argv[1]) : 0;
  if (!(hz > 0 && hz <= 100000)) {
    fprintf(stderr, "usage: events_reference HZ\n");
    return 2;
  }
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // Taken as a descriptor among the others, so that a stop is never missed between waits.
  if (sigprocmask(SIG_BLOCK, &stops, NULL) != 0) fail("sigprocmask");
  const int signals = signalfd(-1, &stops, SFD_CLOEXEC);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  struct sockaddr_in addr = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t len = sizeof addr;
  if (signals < 0 || listener < 0) fail("signalfd or socket");
  if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0) fail("bind");
  if (listen(listener, 1024) != 0) fail("listen");
  if (getsockname(listener, (struct sockaddr*)&addr, &len) != 0) fail("getsockname");
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  const long period_ns = (long)(1e9 / hz);
  const struct itimerspec every = {{period_ns / 1000000000, period_ns % 1000000000},
                                   {period_ns / 1000000000, period_ns % 1000000000}};
  if (timer < 0 || timerfd_settime(timer, 0, &every, NULL) != 0) fail("timerfd");
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) fail("epoll_create1");
  watch(epoll, listener, EPOLLIN, EPOLL_CTL_ADD);
  watch(epoll, timer, EPOLLIN, EPOLL_CTL_ADD);
  watch(epoll, signals, EPOLLIN, EPOLL_CTL_ADD);
  printf("open http://127.0.0.1:%d/\n", ntohs(addr.sin_port));
  if (fflush(stdout) != 0) fail("the announcement");
  unsigned long long number = 0;
  for (;;) {
    struct epoll_event ready[kEvents];
    const int count = epoll_wait(epoll, ready, kEvents, -1);
    if (count < 0 && errno != EINTR) fail("epoll_wait");
    for (int i = 0; i < count; ++i) {
      const int fd = ready[i].data.fd;
      if (fd == signals) {
        printf("sent %llu events\n", events_sent);
        return fflush(stdout) == 0 ? 0 : 1;
      }
      if (fd == timer) {
        uint64_t ticks = 0;
        if (read(timer, &ticks, sizeof ticks) != (ssize_t)sizeof ticks) continue;
        make_event(++number);  // ticks missed together make one event: the newest
        send_event(epoll);
      } else if (fd == listener) {
        for (;;) {
          const int client = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (client < 0) break;  // none waiting, or one that went before it was taken
          if (client >= kMostReaders) {
            (void)close(client);  // ignored: refused all the same
            continue;
          }
          readers[client] = (struct reader){.state = 1};
          watch(epoll, client, EPOLLIN, EPOLL_CTL_ADD);
        }
      } else if (readers[fd].state == 0) {
        continue;  // dropped earlier in this batch
      } else if (ready[i].events & EPOLLOUT) {
        if (send_pending(epoll, fd) && readers[fd].pending_size == 0) {
          watch(epoll, fd, EPOLLIN, EPOLL_CTL_MOD);
        }
      } else {
        read_request(epoll, fd);
      }
    }
  }
}
