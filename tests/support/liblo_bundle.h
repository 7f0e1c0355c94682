// The bundle liblo makes of a frame's joints: the oracle of the OSC bytes, apart from the
// project's own encoder. Header-only, for the suites that link liblo.
#ifndef TEST_SUPPORT_LIBLO_BUNDLE_H
#define TEST_SUPPORT_LIBLO_BUNDLE_H

#include <lo/lo.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A joint as the bundle carries it: its name and its three floats.
struct LibloJoint {
  std::string name;
  float x;
  float y;
  float z;
};

// One PREFIX/joint message (name, x, y, z) for each of joints, then PREFIX/frame (number,
// left_out), in a bundle of immediate time, as liblo serialises it.
inline std::string liblo_bundle_bytes(const std::vector<LibloJoint>& joints, std::int32_t number,
                                      std::int32_t left_out, const std::string& prefix) {
  lo_bundle bundle = lo_bundle_new(LO_TT_IMMEDIATE);
  for (const LibloJoint& joint : joints) {
    lo_message message = lo_message_new();
    lo_message_add_string(message, joint.name.c_str());
    lo_message_add_float(message, joint.x);
    lo_message_add_float(message, joint.y);
    lo_message_add_float(message, joint.z);
    lo_bundle_add_message(bundle, (prefix + "/joint").c_str(), message);
  }
  lo_message message = lo_message_new();
  lo_message_add_int32(message, number);
  lo_message_add_int32(message, left_out);
  lo_bundle_add_message(bundle, (prefix + "/frame").c_str(), message);
  std::size_t size = 0;
  void* data = lo_bundle_serialise(bundle, nullptr, &size);
  std::string bytes(static_cast<const char*>(data), size);
  std::free(data);
  lo_bundle_free_recursive(bundle);
  return bytes;
}

#endif
