// The text of one coordinate as it travels: an 8-byte slot.
#ifndef VALUE_SLOT_H
#define VALUE_SLOT_H

// Fills all 8 bytes of Buffer with the "%.3f," text of data_, cut to 7 characters and
// followed by zero bytes.
void format_value_slot(float data_, char (&Buffer)[8]);

#endif
