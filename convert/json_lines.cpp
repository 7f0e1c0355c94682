// The library writes each value and text; the line around them, whose members come in the
// frame's fixed order, is put together here, byte for byte the object the library would make.
#include "json_lines.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "frame_layout.h"
#include "joint_frame.h"
#include "slot_text.h"

namespace convert {

namespace {

// A slot's value and text as the library writes them.
template <typename SlotJson>
SlotJson made(const char* slot) {
  const std::string number = stream::json_value(slot);
  const nlohmann::json value = number == "null"
                                   ? nlohmann::json(nullptr)
                                   : nlohmann::json(std::strtod(number.c_str(), nullptr));
  return SlotJson{value.dump(), nlohmann::json(field_text(slot)).dump()};
}

}  // namespace

void JsonLines::append(std::string& lines, std::uint64_t microseconds, const char* frame) {
  lines += "{\"time_us\":";
  lines += std::to_string(microseconds);
  for (const bool texts : {false, true}) {
    if (texts) lines += ",\"texts\":{";
    for (int j = 0; j < stream::kJointCount; ++j) {
      lines += j > 0 || !texts ? ",\"" : "\"";
      lines += stream::kJointNames[j];
      lines += "\":[";
      for (int a = 0; a < stream::kAxisCount; ++a) {
        const SlotJson& json = slots_.of(frame + stream::slot_offset(j, a), made<SlotJson>);
        if (a > 0) lines += ',';
        lines += texts ? json.text : json.value;
      }
      lines += ']';
    }
  }
  lines += "}}\n";
}

}  // namespace convert
