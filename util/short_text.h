// Fixed-capacity text with its length kept beside it.
//
// Storing or appending beyond the capacity keeps the first characters and
// drops the rest; nothing is ever allocated.
#pragma once

#include <stdint.h>

template <uint16_t Capacity>
struct Text {
  static constexpr uint16_t kCapacity = Capacity;

  uint16_t length = 0;
  char chars[Capacity > 0 ? Capacity : 1];

  void Clear() { length = 0; }

  void Append(char c) {
    if (length < Capacity) chars[length++] = c;
  }

  void Append(const char* bytes, uint16_t count) {
    uint16_t room = static_cast<uint16_t>(Capacity - length);
    if (count > room) count = room;
    __builtin_memcpy(chars + length, bytes, count);
    length = static_cast<uint16_t>(length + count);
  }

  // Appends a NUL-terminated literal.
  void Append(const char* literal) {
    while (*literal != '\0') Append(*literal++);
  }

  template <uint16_t Other>
  void Append(const Text<Other>& other) {
    Append(other.chars, other.length);
  }

  template <uint16_t Other>
  void Assign(const Text<Other>& other) {
    Clear();
    Append(other);
  }

  bool Equals(const char* literal) const {
    uint16_t i = 0;
    for (; literal[i] != '\0'; ++i) {
      if (i >= length || chars[i] != literal[i]) return false;
    }
    return i == length;
  }
};

// Lines of the tune file and most messages.
using ShortText = Text<255>;

// The words of a tune line.
using WordText = Text<15>;
