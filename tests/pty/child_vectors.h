// A child's argument vector and environment, built before the fork: the
// child, between fork and exec, may only make async-signal-safe calls, and
// building them allocates.
#pragma once

#include <string>
#include <vector>

namespace pty {

class ChildVectors {
 public:
  // `args` as they are, argv[0] included; the environment is this
  // process's with `overrides` applied: "NAME=VALUE" sets, "NAME" removes.
  ChildVectors(std::vector<std::string> args, const std::vector<std::string>& overrides);
  ChildVectors(const ChildVectors&) = delete;
  ChildVectors& operator=(const ChildVectors&) = delete;

  char** argv() { return argv_.data(); }
  char** envp() { return envp_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace pty
