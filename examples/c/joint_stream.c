/* A minimal joint stream client: prints COUNT frames, one line of 42 values each, flushed as
 * each frame comes.
 *
 *   usage: joint_stream HOST PORT COUNT [TIMEOUT]
 *
 * TIMEOUT is how many seconds without a byte it waits before giving up (default 10).
 * C99 over POSIX sockets, or Winsock 2 on Windows (link ws2_32; Windows XP or later).
 * Exit status: 0 done, 1 the connection failed, went silent, or a frame was cut short or
 * malformed (said on standard error), 2 bad arguments. */
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#ifdef _MSC_VER
#pragma comment(lib, "ws2_32.lib")
#endif
#else
#define _POSIX_C_SOURCE 200112L /* getaddrinfo in strict C99 (NOLINT: POSIX's own name) */
#include <errno.h>
#include <netdb.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <stdio.h>
#include <string.h>

/* The few places where Winsock and POSIX sockets differ. */
#ifdef _WIN32
static int start_sockets(void) {
  WSADATA data;
  const int failure = WSAStartup(MAKEWORD(2, 2), &data);
  if (failure != 0)
    fprintf(stderr, "joint_stream: Windows Sockets did not start: error %d\n", failure);
  return failure == 0;
}
static long receive(SOCKET s, char* buffer, int size) { return recv(s, buffer, size, 0); }
static int select_first(SOCKET s) {
  (void)s;
  return 0; /* Winsock ignores select's first argument */
}
static long send_byte(SOCKET s, char byte) { return send(s, &byte, 1, 0); }
static const char* socket_error(void) {
  static char text[40];
  snprintf(text, sizeof text, "Windows Sockets error %d", WSAGetLastError());
  return text;
}
#else
typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define closesocket close
static int start_sockets(void) {
  /* A send to a peer that has gone must fail, not kill the process with SIGPIPE. Ignoring a
   * signal fails only for one that cannot be ignored, which SIGPIPE is not. */
  (void)signal(SIGPIPE, SIG_IGN);
  return 1;
}
static long receive(SOCKET s, char* buffer, int size) {
  return (long)recv(s, buffer, (size_t)size, 0);
}
static int select_first(SOCKET s) { return s + 1; }
static long send_byte(SOCKET s, char byte) { return (long)send(s, &byte, 1, 0); }
static const char* socket_error(void) { return strerror(errno); }
#endif

#define SLOT_SIZE 8
#define FRAME_SIZE (42 * SLOT_SIZE) /* 14 joints, x y z each */

static const char* const joints[14] = {
    "head",        "torso",      "left_shoulder", "right_shoulder", "left_elbow",
    "right_elbow", "left_hand",  "right_hand",    "left_hip",       "right_hip",
    "left_knee",   "right_knee", "left_foot",     "right_foot"};

static const char usage[] =
    "usage: joint_stream HOST PORT COUNT [TIMEOUT] (PORT 1 to 65535, COUNT 1 to 1000000000, "
    "TIMEOUT 0.001 to 86400 seconds, default 10)\n";

/* A whole number from 1 to highest, digits only; 0 when text is not one. */
static long number_argument(const char* text, long highest) {
  long value = 0;
  size_t i;
  for (i = 0; text[i] >= '0' && text[i] <= '9'; i++) {
    const long digit = text[i] - '0';
    if (value > (highest - digit) / 10) return 0; /* checked first: long may be 32 bits */
    value = value * 10 + digit;
  }
  return text[i] == '\0' ? value : 0;
}

/* Seconds, digits with at most three decimals, as whole milliseconds from 1 to 86400000; 0
 * when text is not such a number. */
static long milliseconds_argument(const char* text) {
  long whole = 0;
  long fraction = 0;
  int decimals = 0;
  size_t i;
  for (i = 0; text[i] >= '0' && text[i] <= '9' && i < 5; i++) whole = whole * 10 + (text[i] - '0');
  if (i == 0) return 0;
  if (text[i] == '.') {
    for (i++; text[i] >= '0' && text[i] <= '9' && decimals < 3; i++, decimals++) {
      fraction = fraction * 10 + (text[i] - '0');
    }
    if (decimals == 0) return 0;
    for (; decimals < 3; decimals++) fraction *= 10;
  }
  if (text[i] != '\0' || whole * 1000 + fraction > 86400000L) return 0;
  return whole * 1000 + fraction;
}

/* A connected socket to host:port, or INVALID_SOCKET after saying why; a name can have
 * several addresses. */
static SOCKET connect_to(const char* host, const char* port) {
  struct addrinfo hints;
  struct addrinfo* found = NULL;
  struct addrinfo* a;
  SOCKET s = INVALID_SOCKET;
  const char* reason = "no address";
  int failure;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET; /* the stream is IPv4 only */
  hints.ai_socktype = SOCK_STREAM;
  failure = getaddrinfo(host, port, &hints, &found);
  if (failure != 0) reason = gai_strerror(failure);
  for (a = found; failure == 0 && a != NULL && s == INVALID_SOCKET; a = a->ai_next) {
    s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      reason = socket_error();
    } else if (connect(s, a->ai_addr, (socklen_t)a->ai_addrlen) != 0) {
      reason = socket_error(); /* before the close, which may change it */
      (void)closesocket(s);    /* nothing more to do with a socket that never connected */
      s = INVALID_SOCKET;
    }
  }
  if (failure == 0) freeaddrinfo(found);
  if (s == INVALID_SOCKET) {
    fprintf(stderr, "joint_stream: cannot connect to %s:%s: %s\n", host, port, reason);
  }
  return s;
}

/* Whether a byte (or the end of the connection) comes within milliseconds. */
static int readable_within(SOCKET s, long milliseconds) {
  fd_set readable;
  struct timeval limit;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  return select(select_first(s), &readable, NULL, NULL, &limit) > 0;
}

/* Reads all 336 bytes of a frame: TCP hands them over in whatever pieces it likes. Returns 0
 * and says so when the connection ends first or no byte comes for timeout_ms. */
static int read_frame(SOCKET s, char* frame, long number, long timeout_ms, const char* timeout) {
  int have = 0;
  while (have < FRAME_SIZE) {
    long got;
    if (!readable_within(s, timeout_ms)) {
      fprintf(stderr, "joint_stream: no data for %s s in frame %ld after %d of its %d bytes\n",
              timeout, number, have, FRAME_SIZE);
      return 0;
    }
    got = receive(s, frame + have, FRAME_SIZE - have);
    if (got <= 0) {
      fprintf(stderr, "joint_stream: frame %ld cut short after %d of its %d bytes%s%s\n", number,
              have, FRAME_SIZE, got < 0 ? ": " : "", got < 0 ? socket_error() : "");
      return 0;
    }
    have += (int)got;
  }
  return 1;
}

/* Whether text[0..length) is "%.3f," text: an optional '-', digits without a leading zero,
 * '.', three digits, ','. With cut set, it is the first 7 characters of a longer one, so it
 * may stop anywhere after its first digit. */
static int is_number(const char* text, size_t length, int cut) {
  size_t i = text[0] == '-' ? 1 : 0;
  const size_t first = i;
  size_t point;
  while (i < length && text[i] >= '0' && text[i] <= '9') i++;
  if (i == first || (text[first] == '0' && (i - first > 1 || cut))) return 0;
  if (i == length) return cut;
  if (text[i] != '.') return 0;
  point = i++;
  while (i < length && text[i] >= '0' && text[i] <= '9') i++;
  if (cut) return i == length && i - point <= 4;
  return i == length - 1 && i - point == 4 && text[i] == ',';
}

/* The length of the value's text in an 8-byte slot (its comma included), or -1 when the slot
 * breaks the rules: a text of at most 7 characters, then only zero bytes. A NaN may come as
 * "-nan,", as C's printf writes one with its sign bit set. */
static int slot_text_length(const char* slot) {
  size_t length = 0;
  size_t i;
  while (length < SLOT_SIZE && slot[length] != '\0') length++;
  for (i = length; i < SLOT_SIZE; i++) {
    if (slot[i] != '\0') return -1;
  }
  if (length == SLOT_SIZE) return -1; /* no zero byte ends the text */
  if (strcmp(slot, "inf,") == 0 || strcmp(slot, "-inf,") == 0 || strcmp(slot, "nan,") == 0 ||
      strcmp(slot, "-nan,") == 0 ||
      (length > 0 && is_number(slot, length, length == SLOT_SIZE - 1 && slot[6] != ','))) {
    return (int)length;
  }
  return -1;
}

/* Prints a frame as one line of 42 texts without their commas, once every slot has passed:
 * never half a frame. Returns 0 and says which slot is bad otherwise. */
static int print_frame(const char* frame, long number) {
  char line[FRAME_SIZE + 1];
  size_t used = 0;
  int slot;
  int i;
  for (slot = 0; slot < FRAME_SIZE / SLOT_SIZE; slot++) {
    const char* text = frame + (size_t)slot * SLOT_SIZE;
    int length = slot_text_length(text);
    if (length < 0) {
      fprintf(stderr, "joint_stream: frame %ld, slot %d (%s %c) is malformed: ", number, slot,
              joints[slot / 3], "xyz"[slot % 3]);
      for (i = 0; i < SLOT_SIZE; i++) fprintf(stderr, "%02x", (unsigned char)text[i]);
      fprintf(stderr, "\n");
      return 0;
    }
    if (text[length - 1] == ',') length--;
    if (slot > 0) line[used++] = ' ';
    memcpy(line + used, text, (size_t)length);
    used += (size_t)length;
  }
  line[used] = '\0';
  /* Flushed, so that whoever reads the output sees each frame as it comes. */
  if (puts(line) < 0 || fflush(stdout) != 0) {
    fprintf(stderr, "joint_stream: cannot write the output\n");
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  char frame[FRAME_SIZE];
  long count = 0;
  long number;
  const char* timeout = argc == 5 ? argv[4] : "10";
  const long timeout_ms = milliseconds_argument(timeout);
  SOCKET s;
  int ok = 1;
  if ((argc == 4 || argc == 5) && number_argument(argv[2], 65535) > 0 && timeout_ms > 0) {
    count = number_argument(argv[3], 1000000000);
  }
  if (count == 0) {
    fputs(usage, stderr);
    return 2;
  }
  if (!start_sockets()) return 1;
  s = connect_to(argv[1], argv[2]);
  if (s == INVALID_SOCKET) return 1;
  for (number = 1; number <= count && ok; number++) {
    /* Any byte asks for one more frame. A failed send shows in the read that follows. */
    if (number > 1) (void)send_byte(s, 'n');
    ok = read_frame(s, frame, number, timeout_ms, timeout) && print_frame(frame, number);
  }
  (void)closesocket(s); /* the process ends here: nothing is left to do if the close fails */
  return ok ? 0 : 1;
}
