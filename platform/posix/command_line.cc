// The arguments as the shell passed them; an empty entry is no argument.
#include <string.h>

#include "platform/platform.h"

namespace {
int arg_count = 0;
char** arg_values = nullptr;

// The index-th argv entry that is not empty, or nullptr.
const char* NonEmptyArgument(int index) {
  for (int i = 1; i < arg_count; ++i) {
    if (arg_values[i] != nullptr && arg_values[i][0] != '\0' && index-- == 0) return arg_values[i];
  }
  return nullptr;
}
}  // namespace

void RecordCommandLine(int argc, char** argv) {
  arg_count = argc;
  arg_values = argv;
}

int ArgumentCount() {
  int count = 0;
  while (NonEmptyArgument(count) != nullptr) ++count;
  return count;
}

TextLength CopyArgument(int index, char* out, TextLength capacity) {
  const char* argument = NonEmptyArgument(index);
  if (argument == nullptr) return 0;
  size_t length = strnlen(argument, capacity);
  memcpy(out, argument, length);
  return static_cast<TextLength>(length);
}
