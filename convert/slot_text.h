// A slot as a text field of a spreadsheet or a JSON line: the text as the slot shows it when
// the slot rules allow it, else every byte of the slot, escaped, so that nothing is lost.
#ifndef CONVERT_SLOT_TEXT_H
#define CONVERT_SLOT_TEXT_H

#include <string>

namespace convert {

// Whether the slot rules allow the slot; its text is then the value it shows.
bool is_number_slot(const char* slot);

// A slot's bytes up to its last that is not zero: all that a text needs to give it back.
std::string slot_bytes(const char* slot);

// The text of a slot: for one the rules allow, its text without the comma ("0.101",
// "1000000", "nan"); for any other, slot_bytes escaped as the programs' messages show bytes
// (\0, \n, \xNN, \", \\): "x.101,".
std::string field_text(const char* slot);

}  // namespace convert

#endif
