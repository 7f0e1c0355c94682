/* What the two injectors share, the preloaded library on POSIX and the stand-in WSOCK32.DLL
 * on Windows: choosing the call to fail, and recording the calls the server makes, so that
 * one table of expectations holds for both builds. Included after the platform's socket
 * headers; its socket handles are the platform's, widened. */
#ifndef TESTS_INJECTORS_INJECTION_H
#define TESTS_INJECTORS_INJECTION_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The code to fail call with when FAIL_CALL names it (FAIL_CODE, or fallback), else 0. */
static int failure_code(const char* call, int fallback) {
  const char* chosen = getenv("FAIL_CALL");
  const char* code = getenv("FAIL_CODE");
  if (chosen == NULL || strcmp(chosen, call) != 0) return 0;
  return code != NULL ? atoi(code) : fallback;
}

/* Appends one line to the file RECORD_CALLS names, if it names one; opened for each line, so
 * that every line is there however the run ends. */
static void record(const char* format, ...) {
  const char* path = getenv("RECORD_CALLS");
  if (path == NULL) return;
  FILE* file = fopen(path, "a");
  if (file == NULL) return;
  va_list args;
  va_start(args, format);
  vfprintf(file, format, args);
  va_end(args);
  fputc('\n', file);
  fclose(file);
}

/* The sockets the server listened on and accepted, so a line can say which one it is. */
static unsigned long long listening_socket = ~0ULL;
static unsigned long long accepted_socket = ~0ULL;

/* Which of the server's sockets s is, for a line about it. */
static const char* role(unsigned long long s) {
  if (s == accepted_socket) return "accepted";
  if (s == listening_socket) return "listening";
  return "other";
}

/* The address bound, as address:port, or its family where it is no IPv4 one. */
static void record_bind(const struct sockaddr* name) {
  const struct sockaddr_in* in = (const struct sockaddr_in*)(const void*)name;
  const unsigned char* a = (const unsigned char*)&in->sin_addr;
  if (in->sin_family != AF_INET) {
    record("bind family %d", (int)in->sin_family);
    return;
  }
  record("bind %u.%u.%u.%u:%u", a[0], a[1], a[2], a[3], (unsigned)ntohs(in->sin_port));
}

/* An option by its name where it is one that the programs set, by its numbers otherwise. */
static void record_option(unsigned long long s, int level, int name, const char* value,
                          int length) {
  static const struct {
    int level;
    int name;
    const char* text;
  } known[] = {
      {SOL_SOCKET, SO_KEEPALIVE, "SO_KEEPALIVE"},
      {SOL_SOCKET, SO_REUSEADDR, "SO_REUSEADDR"},
      {SOL_SOCKET, SO_RCVBUF, "SO_RCVBUF"},
      {IPPROTO_TCP, TCP_NODELAY, "TCP_NODELAY"},
#ifdef TCP_USER_TIMEOUT
      {IPPROTO_TCP, TCP_KEEPIDLE, "TCP_KEEPIDLE"},
      {IPPROTO_TCP, TCP_KEEPINTVL, "TCP_KEEPINTVL"},
      {IPPROTO_TCP, TCP_KEEPCNT, "TCP_KEEPCNT"},
      {IPPROTO_TCP, TCP_USER_TIMEOUT, "TCP_USER_TIMEOUT"},
#endif
  };
  int number = 0;
  if (value != NULL && length >= (int)sizeof number) memcpy(&number, value, sizeof number);
  for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i) {
    if (known[i].level == level && known[i].name == name) {
      record("setsockopt %s %s %d", role(s), known[i].text, number);
      return;
    }
  }
  record("setsockopt %s %d/%d %d", role(s), level, name, number);
}

#endif
