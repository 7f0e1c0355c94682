// How long the tests and the benchmark wait before they call a thing lost. Generous, as the
// machines are shared and Wine is slow to start; no test ever asserts a time.
#ifndef TEST_SUPPORT_TEST_LIMITS_H
#define TEST_SUPPORT_TEST_LIMITS_H

#include <chrono>

using std::chrono::milliseconds;

// For a server to listen, Wine's start included.
const milliseconds kStartLimit(30000);
// For the next bytes of a frame, and for a peer to take the bytes sent to it.
const milliseconds kReadLimit(10000);
// For a program to end by itself, Wine serving a flood of queued requests included.
const milliseconds kEndLimit(60000);
// For port 1433 to be free of an earlier run's listener.
const milliseconds kPortLimit(10000);
// Long enough for bytes sent in error to show up.
const milliseconds kQuiet(300);

#endif
