// Sends frames as OSC bundles over UDP: through liblo, Debian's OSC library, on Linux
// (osc_sender_liblo.cpp); through the project's own encoder on Windows, which has no build
// of it, and on a Linux machine without it (osc_sender_own.cpp).
#ifndef CLIENT_OSC_SENDER_H
#define CLIENT_OSC_SENDER_H

#include <memory>
#include <string>

#include "osc_frame.h"
#include "osc_target.h"

namespace osc {

class Sender {
 public:
  Sender();
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Ready to send to target, resolved; false, with error saying why, if it cannot be.
  bool open(const Target& target, std::string& error);

  // Sends frame as one bundle. A datagram that cannot go is lost, as UDP's are: a receiver
  // that is not there yet is no reason to stop reading the stream.
  void send(const Frame& frame);

  // What each system's sender holds: liblo's address, or a socket and its destination.
  struct Way;

 private:
  std::unique_ptr<Way> way_;
};

}  // namespace osc

#endif
