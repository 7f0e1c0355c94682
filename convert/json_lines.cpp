// nlohmann::ordered_json keeps the members in the order they are added: the frame's order.
#include "json_lines.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "frame_layout.h"
#include "joint_frame.h"
#include "slot_text.h"

namespace convert {

void append_json_line(std::string& lines, std::uint64_t microseconds, const char* frame) {
  nlohmann::ordered_json object;
  nlohmann::ordered_json texts = nlohmann::ordered_json::object();
  object["time_us"] = microseconds;
  for (int j = 0; j < stream::kJointCount; ++j) {
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    nlohmann::ordered_json joint_texts = nlohmann::ordered_json::array();
    for (int a = 0; a < stream::kAxisCount; ++a) {
      const char* slot = frame + stream::slot_offset(j, a);
      const std::string number = stream::json_value(slot);
      if (number == "null") {
        values.push_back(nullptr);
      } else {
        values.push_back(std::strtod(number.c_str(), nullptr));
      }
      joint_texts.push_back(field_text(slot));
    }
    object[stream::kJointNames[j]] = values;
    texts[stream::kJointNames[j]] = joint_texts;
  }
  object["texts"] = texts;
  lines += object.dump() + "\n";
}

}  // namespace convert
