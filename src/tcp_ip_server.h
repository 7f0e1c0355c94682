// The whole network side of the program: it listens on port 1433, accepts one client and
// then sends value slots to it and reads its request bytes.
#ifndef SRC_TCP_IP_SERVER_H
#define SRC_TCP_IP_SERVER_H

#include "sockets.h"

// The size of an IPv4 address record, which bind is given as a literal length.
constexpr int kAddrSize = 16;

class TCP_IP_SERVER {
 public:
  // Returns once a client is connected; a socket, bind or listen failure ends the process.
  TCP_IP_SERVER();
  // Runs only if main returns; a run normally ends in exit(1), and the system closes both
  // sockets. Nothing is left to do when a close fails, so the results are ignored.
  ~TCP_IP_SERVER() {
    (void)closesocket(hAccept);
    (void)closesocket(hSocket);
  }
  TCP_IP_SERVER(const TCP_IP_SERVER&) = delete;
  TCP_IP_SERVER& operator=(const TCP_IP_SERVER&) = delete;

  // Sends data_ as one 8-byte value slot; a failure is silent and shows at the next read.
  void send_data(float data_);
  // Returns true once a request byte has arrived; when the client is gone it ends the process.
  bool receive_request();

 private:
  SOCKET hSocket = INVALID_SOCKET;
  SOCKET hAccept = INVALID_SOCKET;
  sockaddr_in addr{};  // value-initialised: every byte zero before the fields are set
  int len = 0;         // the size of addr; nothing reads it, as bind is given kAddrSize
  int cb = 0;
  int nPort = 0;
  WSADATA stack_info{};
};

#endif
