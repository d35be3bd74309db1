// lib/message_repeats.h - keeping a message that repeats for every bad
// element of an input from filling the log.
//
// A hostile or broken file can hold millions of the same fault; one line
// each would make the log many times the size of the file. A reader counts
// the lines of one kind in a MESSAGE_REPEATS, prints the first few, and at
// its end one line with the number of those held back.
#pragma once

/// Lines of one kind that are printed before the rest are only counted.
inline constexpr long long MESSAGE_REPEATS_SHOWN = 5;

/// The count of one kind of message; starts at none.
struct MESSAGE_REPEATS {
  long long count = 0;  // messages of this kind so far, shown or not
};

/// Counts one more message of this kind. True while it is among the first
/// MESSAGE_REPEATS_SHOWN, which the caller prints.
inline bool message_repeats_show(MESSAGE_REPEATS& r) noexcept {
  return ++r.count <= MESSAGE_REPEATS_SHOWN;
}

/// The messages of this kind that were held back.
inline long long message_repeats_held(const MESSAGE_REPEATS& r) noexcept {
  return r.count > MESSAGE_REPEATS_SHOWN ? r.count - MESSAGE_REPEATS_SHOWN : 0;
}
