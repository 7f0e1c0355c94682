#include "tcp_ip_server.h"

#include <cstdio>
#include <cstdlib>

#include "value_slot.h"

namespace {

// Ends the run the way every detected socket failure ends it: one line and status 1.
[[noreturn]] void fail(const char* call) {
  std::printf("%s error %d\n", call, WSAGetLastError());
  std::exit(1);
}

}  // namespace

static_assert(sizeof(sockaddr_in) == kAddrSize, "an IPv4 address record is 16 bytes");

TCP_IP_SERVER::TCP_IP_SERVER() {
  len = kAddrSize;
  // Ignored: a failed start-up shows up as the socket() failure.
  (void)WSAStartup(MAKEWORD(2, 0), &stack_info);
  nPort = 1433;

  hSocket = socket(AF_INET, SOCK_STREAM, 0);
  if (hSocket == INVALID_SOCKET) {
    fail("socket()");
  }

  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(0);
  addr.sin_port = htons(static_cast<unsigned short>(nPort));
  if (bind(hSocket, reinterpret_cast<const sockaddr*>(&addr), kAddrSize) == SOCKET_ERROR) {
    fail("bind()");
  }
  if (listen(hSocket, 100) == SOCKET_ERROR) {
    fail("listen()");
  }

  // Not examined: with no connection the sends fail silently and the first read reports it.
  hAccept = accept(hSocket, nullptr, nullptr);

  // A frame is 42 small sends followed by a read, which Nagle's algorithm would hold back
  // until the client's delayed acknowledgement. Ignored on failure: only latency suffers.
  const int on = 1;
  (void)setsockopt(hAccept, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                   sizeof on);
  // A client that vanished without a word would otherwise hold the run for good, and a
  // loop that restarts the server would serve no one again. Ignored on failure: the run
  // goes on as it would without.
  (void)keep_alive(hAccept);
}

void TCP_IP_SERVER::send_data(float data_) {
  char Buffer[8];
  format_value_slot(data_, Buffer);
  // Not examined: a client that has gone is noticed by the next receive_request.
  cb = send(hAccept, Buffer, 8, 0);
}

bool TCP_IP_SERVER::receive_request() {
  bool request = false;
  int cb_ = 0;
  char Buffer_[1] = {0};

  cb_ = recv(hAccept, Buffer_, 1, 0);
  if (cb_ > 0) {
    request = true;
    return request;
  }
  // A normal close by the client ends the run here too.
  fail("recv()");
}
