// Host functions through assembled scripts, as tables: each case calls one
// host function of the real host table with its argument operands and keeps
// the result word, which is preset so that "left unchanged" can be seen.
#pragma once
#include "tests/support/vm_harness.h"

#include <set>
#include <string>
#include <vector>

constexpr u32 kVmResultPreset = 0xA5A5A5A5u;

// Assembler text: a call of the host function name with the argument
// operands (constants such as 5, 1.5f or 0x10, addresses such as gp+8192),
// the result word preset, then stored at gp+resultOffset.
std::string VmHostCall(const std::string& name, const std::vector<std::string>& args, u32 resultOffset,
                       u32 preset = kVmResultPreset);

struct VmHostCase {
  enum Kind { Word, Float, Unchanged };
  std::string name;
  std::vector<std::string> args;
  Kind kind = Word;
  u32 word = 0;      // Word: exact
  f32 value = 0.0f;  // Float: within tolerance
  f32 tolerance = 0.0f;
};
inline VmHostCase WordCase(std::string n, std::vector<std::string> a, u32 w) {
  return {std::move(n), std::move(a), VmHostCase::Word, w};
}
inline VmHostCase FloatCase(std::string n, std::vector<std::string> a, f32 v, f32 tol = 0.0f) {
  return {std::move(n), std::move(a), VmHostCase::Float, 0, v, tol};
}
inline VmHostCase UnchangedCase(std::string n, std::vector<std::string> a) {
  return {std::move(n), std::move(a), VmHostCase::Unchanged};
}

// Runs every case in order in one script ("main"), after data (assembler
// directives such as .word), with the real host tables. Results are checked
// by the caller's harness afterwards with VmCheckHostCases; script memory
// stays up until h goes.
constexpr u32 kVmCaseResults = 0x10000;  // results at gp+0x10000, one word a case
void VmRunHostCases(VmHarness& h, const std::vector<VmHostCase>& cases, const std::string& data = {});
void VmCheckHostCases(VmHarness& h, const std::vector<VmHostCase>& cases);

// A script built call by call; Run() starts it with the real host tables.
struct VmHostScript {
  std::string body, data;
  std::set<std::string> names;
  u32 results = 0;
  // Answers the script-memory offset where the call's result word is kept.
  u32 Call(const std::string& name, const std::vector<std::string>& args);
  // Assembler text put in as it is (a body line, or a data directive).
  void Code(const std::string& text) { body += text + "\n"; }
  void Data(const std::string& directive) { data += directive + "\n"; }
  void Run(VmHarness& h);
  // Starts the machine with the calls in the exported function "run" instead,
  // for the test to call when what they act on is ready; more is further
  // assembler text (script functions the engine calls).
  void Load(VmHarness& h, const std::string& more = {});
};
