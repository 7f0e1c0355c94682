// The text of one coordinate as it travels: an 8-byte slot.
#ifndef STREAM_VALUE_SLOT_H
#define STREAM_VALUE_SLOT_H

// Fills all 8 bytes of slot with the "%.3f," text of value, cut to 7 characters and
// followed by zero bytes.
void format_value_slot(float value, char (&slot)[8]);

#endif
