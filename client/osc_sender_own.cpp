// OSC out without liblo, on Windows (which has no build of it) and on a Linux machine that
// lacks it: the project's encoder makes the bundle, and one sendto sends it.
#include <cstring>

#include "osc_encoder.h"
#include "osc_sender.h"
#include "sockets.h"

namespace osc {

struct Sender::Way {
  SOCKET socket = INVALID_SOCKET;
  sockaddr_in to{};
  std::string prefix;
};

Sender::Sender() : way_(std::make_unique<Way>()) {}

Sender::~Sender() {
  // Ignored: the run is over with the socket either way.
  if (way_->socket != INVALID_SOCKET) (void)closesocket(way_->socket);
}

bool Sender::open(const Target& target, std::string& error) {
  way_->socket = socket(AF_INET, SOCK_DGRAM, 0);
  if (way_->socket == INVALID_SOCKET) {
    error = "socket() error " + std::to_string(WSAGetLastError());
    return false;
  }
  way_->to.sin_family = AF_INET;
  way_->to.sin_port = htons(static_cast<unsigned short>(target.port));
  std::memcpy(&way_->to.sin_addr, target.address, sizeof target.address);
  way_->prefix = target.prefix;
  return true;
}

void Sender::send(const Frame& frame) {
  const std::string bytes = bundle_bytes(frame, way_->prefix);
  // Ignored: see the declaration.
  (void)sendto(way_->socket, bytes.data(), static_cast<int>(bytes.size()), 0,
               reinterpret_cast<const sockaddr*>(&way_->to), sizeof way_->to);
}

}  // namespace osc
