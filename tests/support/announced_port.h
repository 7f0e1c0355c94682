// The port a program chose for itself, read from the line it prints when it is ready.
#ifndef ANNOUNCED_PORT_H
#define ANNOUNCED_PORT_H

#include <chrono>
#include <string>

#include "child_process.h"

// Waits up to limit for "listening on ADDR:PORT" on program's standard output: the PORT, or
// -1 if the line did not come or the program ended first. address, if given, gets ADDR.
int await_announced_port(ChildProcess& program, std::chrono::milliseconds limit,
                         std::string* address = nullptr);

#endif
