// OSC out through liblo, Debian's OSC library, on Linux: a bundle of messages built and
// sent by the library.
#include <lo/lo.h>

#include "osc_sender.h"

namespace osc {

struct Sender::Way {
  lo_address address = nullptr;
  std::string prefix;
};

Sender::Sender() : way_(std::make_unique<Way>()) {}

Sender::~Sender() {
  if (way_->address != nullptr) lo_address_free(way_->address);
}

bool Sender::open(const Target& target, std::string& error) {
  // The address resolved already, in dotted form: liblo might otherwise look a name up as
  // IPv6 first, which a receiver on IPv4 would never see.
  const std::string host =
      std::to_string(target.address[0]) + "." + std::to_string(target.address[1]) + "." +
      std::to_string(target.address[2]) + "." + std::to_string(target.address[3]);
  way_->address = lo_address_new(host.c_str(), std::to_string(target.port).c_str());
  if (way_->address == nullptr) {
    error = "liblo could not make the address " + host + ":" + std::to_string(target.port);
    return false;
  }
  way_->prefix = target.prefix;
  return true;
}

void Sender::send(const Frame& frame) {
  lo_bundle bundle = lo_bundle_new(LO_TT_IMMEDIATE);
  if (bundle == nullptr) return;  // no memory for it: the frame is lost, as a datagram may be
  const std::string joint_path = way_->prefix + "/joint";
  const std::string frame_path = way_->prefix + "/frame";
  for (int i = 0; i < frame.joint_count; ++i) {
    const Joint& joint = frame.joints[i];
    lo_message message = lo_message_new();
    if (message == nullptr) continue;
    // Ignored, each: liblo fails to add an argument only for want of memory, and the
    // message then goes shorter, which a receiver checks by its type tags.
    (void)lo_message_add_string(message, joint.name);
    (void)lo_message_add_float(message, joint.x);
    (void)lo_message_add_float(message, joint.y);
    (void)lo_message_add_float(message, joint.z);
    (void)lo_bundle_add_message(bundle, joint_path.c_str(), message);  // ignored: as above
  }
  lo_message message = lo_message_new();
  if (message != nullptr) {
    (void)lo_message_add_int32(message, frame.number);  // ignored: as above
    (void)lo_message_add_int32(message, frame.left_out);
    (void)lo_bundle_add_message(bundle, frame_path.c_str(), message);
  }
  // Ignored: see the declaration.
  (void)lo_send_bundle(way_->address, bundle);
  lo_bundle_free_recursive(bundle);
}

}  // namespace osc
