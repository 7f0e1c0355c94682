// The push benchmark's yardstick: the least a server can do to push the joint stream at a
// rate to many clients at once, in C on one thread over epoll. Each client gets a frame at
// connect and then one every 1/HZ seconds from its connect, in one send; what it sends is
// read and ignored. It listens on 127.0.0.1 at a port the system picks, says so as
// joint_player does ("listening on 127.0.0.1:PORT"), and on SIGINT or SIGTERM, whenever it
// comes, prints how late its latest frame went out and ends.
//
// Every client has the same period, so a queue in connect order is also the order in which
// their frames fall due: the one at the front is served and goes to the back, one period on.
// Lateness is measured as the player measures it: from when a frame fell due to when the
// socket took its last byte.
#define _GNU_SOURCE  // accept4
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "reference_frame.h"

enum { kMostClients = 65536, kEvents = 256, kBatch = 16 };

// One client, found by its descriptor; a new client on a reused descriptor gets a new
// generation, so that the queue's entries for the old one are passed over.
struct client {
  unsigned generation;
  int open;
  int64_t start_ns;        // its connect: frame n falls due n periods after it
  uint64_t next;           // the next frame to fall due
  int chunk;               // bytes of the frames last sent together: those due at once
  int pending;             // bytes of them the socket has not taken yet
  int64_t pending_due_ns;  // when the first of them fell due
  int watching_out;        // whether epoll watches it for room to send
};

struct entry {
  int fd;
  unsigned generation;
};

static struct client clients[kMostClients];
// A ring of every open client, in the order their frames fall due.
static struct entry queue[kMostClients];
static unsigned queue_head = 0;
static unsigned queue_size = 0;
// The frame, kBatch times over, so that frames due together go in one send.
static char frames[kBatch * kFrame];
static volatile sig_atomic_t stopping = 0;
static int64_t worst_late_ns = 0;
static uint64_t frames_sent = 0;

static void note_stop(int signal) {
  (void)signal;
  stopping = 1;
}

static int64_t now_ns(void) {
  struct timespec t;
  // Ignored: CLOCK_MONOTONIC is always there on Linux.
  (void)clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

// The fixed frame, kBatch times over, so that a batch of frames goes out in one send.
static void make_frames(void) {
  make_frame(frames);
  for (int i = 1; i < kBatch; ++i) memcpy(frames + i * kFrame, frames, kFrame);
}

static void close_client(int epoll, int fd) {
  clients[fd].open = 0;
  // Ignored: a descriptor being closed leaves its epoll set either way.
  (void)epoll_ctl(epoll, EPOLL_CTL_DEL, fd, NULL);
  (void)close(fd);  // ignored: nothing is left to do with it
}

// Notes count frames whose last byte the socket took now, the first due at due_ns.
static void sent_whole(int count, int64_t due_ns) {
  const int64_t late = now_ns() - due_ns;
  if (late > worst_late_ns) worst_late_ns = late;
  frames_sent += (uint64_t)count;
}

// Sends what is left of the client's frames; closes it if the connection failed. Asks for a
// writable wake while some stays.
static void send_rest(int epoll, int fd) {
  struct client* c = &clients[fd];
  const ssize_t n = send(fd, frames + c->chunk - c->pending, (size_t)c->pending, MSG_NOSIGNAL);
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    close_client(epoll, fd);
    return;
  }
  if (n > 0) c->pending -= (int)n;
  // Room to send is watched for only while a frame waits, and asked for only when that
  // changes: a call for every frame would double the system calls.
  const int want_out = c->pending > 0;
  if (want_out != c->watching_out) {
    struct epoll_event want = {.events = EPOLLIN | (want_out ? EPOLLOUT : 0u), .data.fd = fd};
    // Ignored: a failure leaves the client without its writable wake, and its next frame,
    // still pending, drops it.
    (void)epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &want);
    c->watching_out = want_out;
  }
  if (c->pending == 0) sent_whole(c->chunk / kFrame, c->pending_due_ns);
}

// Starts frame number c->next on its way, due at due_ns, with those after it that are due by
// now_ns too (a server that fell behind catches up in fewer sends). A client that has not
// taken the last frames by the time the next falls due has stopped reading, and is dropped.
static void push(int epoll, int fd, int64_t due_ns, int64_t now, int64_t period_ns) {
  struct client* c = &clients[fd];
  if (c->pending > 0) {
    close_client(epoll, fd);
    return;
  }
  int count = 1;
  while (count < kBatch && due_ns + count * period_ns <= now) ++count;
  c->chunk = count * kFrame;
  c->pending = c->chunk;
  c->pending_due_ns = due_ns;
  c->next += (uint64_t)count;
  send_rest(epoll, fd);
}

static void enqueue(int fd) {
  queue[(queue_head + queue_size++) % kMostClients] = (struct entry){fd, clients[fd].generation};
}

// Takes the clients waiting, up to kBatch a wake-up, so that a crowd connecting at once
// delays the frames falling due no more than needed: the listener stays readable for the rest.
static void accept_clients(int epoll, int listener, int64_t period_ns) {
  for (int taken = 0; taken < kBatch; ++taken) {
    const int fd = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // none waiting, or one reset while it waited
    if (fd >= kMostClients || queue_size >= kMostClients) {
      (void)close(fd);  // ignored: past the yardstick's room, it is turned away
      continue;
    }
    const int on = 1;
    // Ignored: only latency suffers, which the benchmark would show.
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    struct epoll_event want = {.events = EPOLLIN, .data.fd = fd};
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &want) != 0) {
      (void)close(fd);  // ignored: it is given up either way
      continue;
    }
    struct client* c = &clients[fd];
    c->generation++;
    c->open = 1;
    c->start_ns = now_ns();
    c->next = 0;
    c->pending = 0;
    c->watching_out = 0;
    push(epoll, fd, c->start_ns, c->start_ns, period_ns);
    if (c->open) enqueue(fd);
  }
}

// Reads and drops what a client sent; closes it once it has ended or failed.
static void read_client(int epoll, int fd) {
  char bytes[4096];
  for (;;) {
    const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
    if (n > 0) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    close_client(epoll, fd);
    return;
  }
}

// Serves every frame that has fallen due by now, from the front of the queue; the time
// until the next falls due, in whole milliseconds rounded up, or -1 with no client.
static int serve_due(int epoll, int64_t period_ns) {
  while (queue_size > 0) {
    const struct entry e = queue[queue_head];
    struct client* c = &clients[e.fd];
    if (!c->open || c->generation != e.generation) {
      queue_head = (queue_head + 1) % kMostClients;
      --queue_size;
      continue;
    }
    const int64_t due = c->start_ns + (int64_t)c->next * period_ns;
    const int64_t now = now_ns();
    if (due > now) return (int)((due - now + 999999) / 1000000);
    queue_head = (queue_head + 1) % kMostClients;
    --queue_size;
    push(epoll, e.fd, due, now, period_ns);
    if (c->open) enqueue(e.fd);
  }
  return -1;
}

static int fail(const char* call) {
  printf("%s error %d\n", call, errno);
  return 1;
}

int main(int argc, char** argv) {
  const double hz = argc > 1 ? strtod(argv[1], NULL) : 120;
  if (!(hz > 0 && hz <= 10000)) {
    fputs("usage: push_reference [HZ]   (0 < HZ <= 10000, default 120)\n", stderr);
    return 2;
  }
  const int64_t period_ns = (int64_t)(1e9 / hz);
  make_frames();
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    // Ignored: with fewer descriptors, fewer clients are taken, which the benchmark sees.
    (void)setrlimit(RLIMIT_NOFILE, &files);
  }
  struct sigaction stop;
  memset(&stop, 0, sizeof stop);
  stop.sa_handler = note_stop;
  sigemptyset(&stop.sa_mask);
  // Ignored: sigaction fails only for a bad signal number.
  (void)sigaction(SIGINT, &stop, NULL);
  (void)sigaction(SIGTERM, &stop, NULL);
  // The stop signals stay blocked but while epoll_pwait waits, which unblocks them as it
  // starts: one that comes while the loop works waits for that, where a flag checked before
  // a wait could miss it and wait with no end (no client, no timeout).
  sigset_t stop_signals;
  sigset_t while_waiting;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &stop_signals, &while_waiting) != 0) return fail("sigprocmask()");

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) return fail("socket()");
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (bind(listener, (const struct sockaddr*)&addr, sizeof addr) != 0) return fail("bind()");
  if (listen(listener, 1024) != 0) return fail("listen()");
  if (getsockname(listener, (struct sockaddr*)&addr, &size) != 0) return fail("getsockname()");
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) return fail("epoll_create1()");
  struct epoll_event want = {.events = EPOLLIN, .data.fd = listener};
  if (epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &want) != 0) return fail("epoll_ctl()");
  printf("listening on 127.0.0.1:%d\n", ntohs(addr.sin_port));
  // Ignored: a benchmark that stopped reading is gone anyway.
  (void)fflush(stdout);

  struct epoll_event events[kEvents];
  while (!stopping) {
    const int wait_ms = serve_due(epoll, period_ns);
    const int ready = epoll_pwait(epoll, events, kEvents, wait_ms, &while_waiting);
    if (ready < 0 && errno != EINTR) return fail("epoll_pwait()");
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener) {
        accept_clients(epoll, listener, period_ns);
        continue;
      }
      if (!clients[fd].open) continue;
      if ((events[i].events & EPOLLOUT) != 0 && clients[fd].pending > 0) send_rest(epoll, fd);
      if (clients[fd].open && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
        read_client(epoll, fd);
      }
    }
  }
  printf("%llu frames sent, the latest %lld us after it fell due\n",
         (unsigned long long)frames_sent, (long long)(worst_late_ns / 1000));
  return 0;
}
