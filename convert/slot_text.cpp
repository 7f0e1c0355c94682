#include "slot_text.h"

#include "arguments.h"
#include "joint_frame.h"

namespace convert {

bool is_number_slot(const char* slot) { return stream::check_slot(slot).bad_byte < 0; }

std::string slot_bytes(const char* slot) {
  std::size_t end = stream::kSlotSize;
  while (end > 0 && slot[end - 1] == '\0') --end;
  return {slot, end};
}

std::string field_text(const char* slot) {
  return is_number_slot(slot) ? stream::slot_text(slot) : cli::escaped(slot_bytes(slot));
}

}  // namespace convert
