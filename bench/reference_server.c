// The benchmark's yardstick: the least a server can do to serve the joint stream the way
// joint_server does, in C over plain sockets with the frame made before the client comes.
// Built twice: SLOTS_PER_SEND 1 sends a frame as joint_server does, 42 sends of 8 bytes;
// SLOTS_PER_SEND 42 sends it at once, the loopback's limit for this exchange.
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "reference_frame.h"

enum { kSend = SLOTS_PER_SEND * kSlot };

// Ends the run as joint_server ends it: one line and status 1.
static int fail(const char* call) {
  printf("%s error %d\n", call, errno);
  return 1;
}

int main(void) {
  static char frame[kFrame];
  make_frame(frame);

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return fail("socket()");
  const int on = 1;
  // Ignored, as in joint_server's socket layer: without it a lingering connection shows up
  // as the bind failure.
  (void)setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(1433);
  if (bind(listener, (const struct sockaddr*)&addr, sizeof addr) != 0) return fail("bind()");
  if (listen(listener, 100) != 0) return fail("listen()");

  const int client = accept(listener, NULL, NULL);
  // Ignored: only latency suffers, which the benchmark would show.
  (void)setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  char request = 0;
  do {
    // Not examined, as joint_server does not: a client that left shows at the next read.
    for (int sent = 0; sent < kFrame; sent += kSend) {
      (void)send(client, frame + sent, kSend, MSG_NOSIGNAL);
    }
  } while (recv(client, &request, 1, 0) == 1);
  return fail("recv()");
}
