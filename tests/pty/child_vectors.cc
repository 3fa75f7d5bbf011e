/*
 * Builds null-ended argument and environment arrays, taking the pointers only after the overrides
 * are applied, because later changes to the strings could leave them dangling.
 */
#include "tests/pty/child_vectors.h"

extern char** environ;

namespace pty {
namespace {

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildVectors::ChildVectors(std::vector<std::string> args, const std::vector<std::string>& overrides)
    : args_(std::move(args)) {
  for (char** entry = environ; *entry != nullptr; ++entry) env_.emplace_back(*entry);
  for (const std::string& change : overrides) {
    std::string name = change.substr(0, change.find('='));
    // "A=1" replaces any A entry, while a bare "A" just removes it. Including the "=" in the match
    // spares "AB=2".
    std::erase_if(env_, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (change.find('=') != std::string::npos) env_.push_back(change);
  }
  argv_ = Pointers(args_);
  envp_ = Pointers(env_);
}

}  // namespace pty
