// Fixed-capacity text with its length kept beside it.
//
// Storing or appending beyond the capacity keeps the first characters and
// drops the rest; nothing is ever allocated.
#pragma once

#include <stdint.h>

// The length's type: 16 bits, or 32 for the few texts that hold more
// than 65535 characters (a file name on a system whose arguments may be
// that long).
template <bool Wide>
struct TextSize {
  using Type = uint16_t;
};
template <>
struct TextSize<true> {
  using Type = uint32_t;
};

template <uint32_t Capacity>
struct Text {
  using Size = typename TextSize<(Capacity > 0xFFFF)>::Type;
  static constexpr Size kCapacity = Capacity;

  Size length = 0;
  char chars[Capacity > 0 ? Capacity : 1];

  void Clear() { length = 0; }

  void Append(char c) {
    if (length < Capacity) chars[length++] = c;
  }

  void Append(const char* bytes, uint32_t count) {
    Size room = static_cast<Size>(Capacity - length);
    if (count > room) count = room;
    __builtin_memcpy(chars + length, bytes, count);
    length = static_cast<Size>(length + count);
  }

  // Appends a NUL-terminated literal.
  void Append(const char* literal) {
    while (*literal != '\0') Append(*literal++);
  }

  template <uint32_t Other>
  void Append(const Text<Other>& other) {
    Append(other.chars, other.length);
  }

  template <uint32_t Other>
  void Assign(const Text<Other>& other) {
    Clear();
    Append(other);
  }
};

// Lines of the tune file and most messages.
using ShortText = Text<255>;

// The words of a tune line.
using WordText = Text<15>;
