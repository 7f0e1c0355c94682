// The port a program chose for itself, read from the line it prints when it is ready.
#ifndef TEST_SUPPORT_ANNOUNCED_PORT_H
#define TEST_SUPPORT_ANNOUNCED_PORT_H

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"

// Waits up to limit for "listening on ADDR:PORT" on program's standard output: the PORT, or
// -1 if the line did not come or the program ended first. address, if given, gets ADDR.
int await_announced_port(ChildProcess& program, std::chrono::milliseconds limit,
                         std::string* address = nullptr);

// command (a player) told to serve on loopback only, on a port the system picks, then args:
// so that runs side by side never meet.
std::vector<std::string> on_a_port_of_its_own(std::vector<std::string> command,
                                              const std::vector<std::string>& args);

#endif
