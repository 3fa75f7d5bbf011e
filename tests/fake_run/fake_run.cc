/*
 * Runs the whole program in-process on a scripted machine and joins expected lines with CR LF.
 */
#include "tests/fake_run/fake_run.h"

#include <vector>

#include "app/program.h"
#include "platform/platform.h"
#include "tests/banner.h"

namespace fake {
namespace {

void Program() { RunProgram(); }

}  // namespace

Outcome Run(const Script& script) {
  Outcome out;
  Begin(script, out);
  std::vector<std::string> argv_strings = {"zundr"};
  argv_strings.insert(argv_strings.end(), script.args.begin(), script.args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  // The pointers reach into argv_strings, which must not change until RunToEnd returns. The
  // closing null is left out of the count, as in main's argv.
  argv.push_back(nullptr);
  RecordCommandLine(static_cast<int>(argv_strings.size()), argv.data());
  RunToEnd(&Program);
  return out;
}

std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

std::string Banner() {
  std::string text;
  for (const char* line : test_banner::kLines) text += std::string(line) + "\r\n";
  return text;
}

}  // namespace fake
