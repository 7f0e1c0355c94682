// A suite's check, before its first case, that the server it runs answers at all.
#ifndef TEST_SUPPORT_SERVER_ANSWERS_H
#define TEST_SUPPORT_SERVER_ANSWERS_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client_io.h"
#include "expected_frame.h"
#include "port_1433.h"
#include "server_process.h"
#include "test_limits.h"

// Starts the server once and fails the whole suite, so that no case runs, unless it listens
// on port 1433 and sends a whole first frame: otherwise every case would wait out its own
// limits, some minutes in all, to fail for the same reason.
class ServerAnswers : public ::testing::Environment {
 public:
  explicit ServerAnswers(std::vector<std::string> command) : command_(std::move(command)) {}

  void SetUp() override {
    ServerProcess server(command_);
    const Socket client = connect_to_server(server, kStartLimit);
    ASSERT_TRUE(client.valid()) << "no case is run: the server did not listen on port 1433 "
                                << "within " << kStartLimit.count()
                                << " ms; its output: " << server.standard_output()
                                << server.standard_error();
    const std::string frame = read_bytes(client.fd(), kFrame.size(), kReadLimit);
    ASSERT_EQ(frame.size(), kFrame.size())
        << "no case is run: the server's first frame stopped short, within " << kReadLimit.count()
        << " ms";
  }

 private:
  std::vector<std::string> command_;
};

#endif
