// The text of one coordinate as it travels: an 8-byte slot.
#ifndef STREAM_VALUE_SLOT_H
#define STREAM_VALUE_SLOT_H

// Fills all 8 bytes of slot with the "%.3f," text of value, cut to 7 characters and
// followed by zero bytes.
void format_value_slot(float value, char (&slot)[8]);

// Fills slot with the text that format_value_slot makes of the float nearest thousandths /
// 1000, for |thousandths| below 16,384,000, where that float lies within half a thousandth of
// it: for sources of whole thousandths, whose bytes then need no floating-point step at all.
void format_thousandths_slot(long thousandths, char (&slot)[8]);

#endif
