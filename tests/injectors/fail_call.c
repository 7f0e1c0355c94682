/* Preloaded into the server or the client to make one socket call fail, for failures that
 * cannot be caused from outside, and to record the calls it makes. FAIL_CALL names the call
 * to fail (socket, bind, listen, accept or connect); it then returns -1 with errno set to
 * FAIL_CODE, without reaching the system. RECORD_CALLS names a file that gets a line for
 * each bind, listen, accept, setsockopt and send, with its arguments (injection.h). */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "injection.h"

/* Whether call is the one to fail; if so, errno holds its code. */
static int fails(const char* call) {
  const int code = failure_code(call, EIO);
  if (code == 0) return 0;
  errno = code;
  return 1;
}

int socket(int domain, int type, int protocol) {
  if (fails("socket")) return -1;
  int (*real)(int, int, int) = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
  return real(domain, type, protocol);
}

int bind(int fd, const struct sockaddr* addr, socklen_t len) {
  record_bind(addr);
  if (fails("bind")) return -1;
  int (*real)(int, const struct sockaddr*, socklen_t) =
      (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "bind");
  return real(fd, addr, len);
}

int listen(int fd, int backlog) {
  listening_socket = (unsigned long long)fd;
  record("listen %d", backlog);
  if (fails("listen")) return -1;
  int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "listen");
  return real(fd, backlog);
}

int accept(int fd, struct sockaddr* addr, socklen_t* len) {
  if (fails("accept")) return -1;
  int (*real)(int, struct sockaddr*, socklen_t*) =
      (int (*)(int, struct sockaddr*, socklen_t*))dlsym(RTLD_NEXT, "accept");
  const int client = real(fd, addr, len);
  /* The record's file calls could change the errno that accept left. */
  const int error = errno;
  if (client >= 0) accepted_socket = (unsigned long long)client;
  record("accept %s", client >= 0 ? "accepted" : "failed");
  errno = error;
  return client;
}

int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  record_option((unsigned long long)fd, level, name, (const char*)value, (int)length);
  int (*real)(int, int, int, const void*, socklen_t) =
      (int (*)(int, int, int, const void*, socklen_t))dlsym(RTLD_NEXT, "setsockopt");
  return real(fd, level, name, value, length);
}

ssize_t send(int fd, const void* buf, size_t len, int flags) {
  record("send %s %zu", role((unsigned long long)fd), len);
  ssize_t (*real)(int, const void*, size_t, int) =
      (ssize_t(*)(int, const void*, size_t, int))dlsym(RTLD_NEXT, "send");
  return real(fd, buf, len, flags);
}

int connect(int fd, const struct sockaddr* addr, socklen_t len) {
  if (fails("connect")) return -1;
  int (*real)(int, const struct sockaddr*, socklen_t) =
      (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
  return real(fd, addr, len);
}
