/* Preloaded into the server or the client to make one socket call fail, for failures that
 * cannot be caused from outside. FAIL_CALL names the call (socket, bind, listen, accept or
 * connect); it then returns -1 with errno set to FAIL_CODE, without reaching the system. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

static int fails(const char* call) {
  const char* chosen = getenv("FAIL_CALL");
  const char* code = getenv("FAIL_CODE");
  if (chosen == NULL || strcmp(chosen, call) != 0) return 0;
  errno = code != NULL ? atoi(code) : EIO;
  return 1;
}

int socket(int domain, int type, int protocol) {
  if (fails("socket")) return -1;
  int (*real)(int, int, int) = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
  return real(domain, type, protocol);
}

int bind(int fd, const struct sockaddr* addr, socklen_t len) {
  if (fails("bind")) return -1;
  int (*real)(int, const struct sockaddr*, socklen_t) =
      (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "bind");
  return real(fd, addr, len);
}

int listen(int fd, int backlog) {
  if (fails("listen")) return -1;
  int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "listen");
  return real(fd, backlog);
}

int accept(int fd, struct sockaddr* addr, socklen_t* len) {
  if (fails("accept")) return -1;
  int (*real)(int, struct sockaddr*, socklen_t*) =
      (int (*)(int, struct sockaddr*, socklen_t*))dlsym(RTLD_NEXT, "accept");
  return real(fd, addr, len);
}

int connect(int fd, const struct sockaddr* addr, socklen_t len) {
  if (fails("connect")) return -1;
  int (*real)(int, const struct sockaddr*, socklen_t) =
      (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
  return real(fd, addr, len);
}
