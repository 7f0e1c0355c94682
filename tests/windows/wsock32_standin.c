/* A stand-in WSOCK32.DLL for the tests of the Windows build, never shipped: it forwards the
 * calls the programs make to the system's ws2_32.dll, fails the one that FAIL_CALL names
 * with the Windows Sockets code in FAIL_CODE, for failures that cannot be caused from
 * outside, and records the calls into the file RECORD_CALLS names, as the preloaded injector
 * does on POSIX (injection.h). Windows loads a DLL of that name from the program's own
 * folder first; Wine does so with WINEDLLOVERRIDES=wsock32=n,b. */
#include <winsock2.h>

#include "injection.h"

/* Whether call is the one to fail; if so, its code is left as the last error. */
static int fails(const char* call, int* code) {
  *code = failure_code(call, WSAENETDOWN);
  if (*code == 0) return 0;
  WSASetLastError(*code);
  return 1;
}

/* The start-up reports its failure as its result, and leaves the library unstarted. */
int WINAPI standin_WSAStartup(WORD version, LPWSADATA data) {
  int code = 0;
  return fails("WSAStartup", &code) ? code : WSAStartup(version, data);
}

SOCKET WINAPI standin_socket(int af, int type, int protocol) {
  int code = 0;
  return fails("socket", &code) ? INVALID_SOCKET : socket(af, type, protocol);
}

int WINAPI standin_bind(SOCKET s, const struct sockaddr* name, int namelen) {
  int code = 0;
  record_bind(name);
  return fails("bind", &code) ? SOCKET_ERROR : bind(s, name, namelen);
}

int WINAPI standin_listen(SOCKET s, int backlog) {
  int code = 0;
  listening_socket = s;
  record("listen %d", backlog);
  return fails("listen", &code) ? SOCKET_ERROR : listen(s, backlog);
}

SOCKET WINAPI standin_accept(SOCKET s, struct sockaddr* addr, int* addrlen) {
  int code = 0;
  if (fails("accept", &code)) return INVALID_SOCKET;
  const SOCKET client = accept(s, addr, addrlen);
  /* The record's file calls could change the last error that accept left. */
  const int error = WSAGetLastError();
  if (client != INVALID_SOCKET) accepted_socket = client;
  record("accept %s", client != INVALID_SOCKET ? "accepted" : "failed");
  WSASetLastError(error);
  return client;
}

int WINAPI standin_setsockopt(SOCKET s, int level, int name, const char* value, int length) {
  record_option(s, level, name, value, length);
  return setsockopt(s, level, name, value, length);
}

int WINAPI standin_send(SOCKET s, const char* buf, int len, int flags) {
  record("send %s %d", role(s), len);
  return send(s, buf, len, flags);
}

int WINAPI standin_connect(SOCKET s, const struct sockaddr* name, int namelen) {
  int code = 0;
  return fails("connect", &code) ? SOCKET_ERROR : connect(s, name, namelen);
}

/* The rest only pass through. */
int WINAPI standin_WSAAsyncSelect(SOCKET s, HWND window, u_int message, long events) {
  return WSAAsyncSelect(s, window, message, events);
}
int WINAPI standin_WSAGetLastError(void) { return WSAGetLastError(); }
int WINAPI standin_closesocket(SOCKET s) { return closesocket(s); }
u_long WINAPI standin_htonl(u_long value) { return htonl(value); }
u_short WINAPI standin_htons(u_short value) { return htons(value); }
int WINAPI standin_recv(SOCKET s, char* buf, int len, int flags) {
  return recv(s, buf, len, flags);
}
struct hostent* WINAPI standin_gethostbyname(const char* name) {
  return gethostbyname(name);
}
int WINAPI standin_getsockopt(SOCKET s, int level, int name, char* value, int* length) {
  return getsockopt(s, level, name, value, length);
}
int WINAPI standin_ioctlsocket(SOCKET s, long command, u_long* argument) {
  return ioctlsocket(s, command, argument);
}
void WINAPI standin_WSASetLastError(int code) { WSASetLastError(code); }
int WINAPI standin_getpeername(SOCKET s, struct sockaddr* name, int* length) {
  return getpeername(s, name, length);
}
int WINAPI standin_getsockname(SOCKET s, struct sockaddr* name, int* length) {
  return getsockname(s, name, length);
}
int WINAPI standin_shutdown(SOCKET s, int how) { return shutdown(s, how); }
int WINAPI standin_sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to,
                          int tolen) {
  return sendto(s, buf, len, flags, to, tolen);
}
int WINAPI standin_select(int count, fd_set* readable, fd_set* writable, fd_set* failed,
                          PTIMEVAL limit) {
  return select(count, readable, writable, failed, limit);
}
