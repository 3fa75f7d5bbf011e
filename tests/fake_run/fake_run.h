// The whole program on the fake machine (platform/fake), and helpers for
// building its scripts.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/fake/fake_platform.h"

namespace fake {

// Plays the whole program against `script` and returns what a user would
// have seen and heard.
Outcome Run(const Script& script);

std::string Lines(std::initializer_list<const char*> lines);  // joined with CR LF
std::string Banner();                                          // the five banner lines

}  // namespace fake
