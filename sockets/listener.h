// The listening socket of a program that takes clients, made the one way every such program
// makes it, and the address text its messages and its "listening on" line show.
#ifndef SOCKETS_LISTENER_H
#define SOCKETS_LISTENER_H

#include <string>

#include "sockets.h"

// An IPv4 address and port as "a.b.c.d:port", from their bytes in network order.
std::string address_text(const sockaddr_in& address);

// A socket listening on an address, or why there is none.
struct Listener {
  SOCKET socket = INVALID_SOCKET;
  // The address it listens on, the port the system picked among it; the one asked for when
  // it could not listen.
  std::string where;
  int port = 0;  // the port it listens on, once it does
  // "" once it listens, else "cannot listen on WHERE: CALL() error N", for the program to
  // end its run with.
  std::string failure;
};

// Listens on ip (four bytes in order) and port with room for backlog connections waiting,
// non-blocking when non_blocking asks for it. Every call's failure is reported, and the
// socket closed, in the one wording the programs share.
Listener listen_on(const unsigned char (&ip)[4], int port, int backlog, bool non_blocking);

// The address ip and port as the socket calls take it.
sockaddr_in ipv4_socket_address(const unsigned char (&ip)[4], int port);

#endif
