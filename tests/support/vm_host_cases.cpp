/*
 * Turns host-function calls into assembler text, one result word per call from kVmCaseResults on,
 * and checks those words afterwards. A table goes through VmRunHostCases and then
 * VmCheckHostCases, which must see the same cases in the same order. VmHostScript gathers calls
 * one at a time and either runs them at start or exports them for later. Both start the machine
 * through the harness, whose memory holds the results.
 */
#include "tests/support/vm_host_cases.h"

#include "script/vm_api.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>

std::string VmHostCall(const std::string& name, const std::vector<std::string>& args, u32 resultOffset, u32 preset) {
  // The callee's frame lies 64 bytes above the caller's; its result word is
  // its fourth word.
  std::string s = " mov [lp+76], " + std::to_string(preset) + "\n";
  // Inside the new frame lp is 64 higher, so the preset word at the caller's lp+76 is now lp+12,
  // and the arguments follow from lp+16.
  s += " enter 64, " + std::to_string(args.size() + 3) + "\n";
  for (size_t i = 0; i < args.size(); ++i) s += " mov [lp+" + std::to_string(16 + 4 * i) + "], " + args[i] + "\n";
  s += " xcall " + name + "\n ret\n";
  s += " mov [gp+" + std::to_string(resultOffset) + "], [lp+76]\n";
  return s;
}

void VmRunHostCases(VmHarness& h, const std::vector<VmHostCase>& cases, const std::string& data) {
  std::set<std::string> names;
  std::string imports, body;
  for (size_t i = 0; i < cases.size(); ++i) {
    // A host function used by several cases is imported once.
    if (names.insert(cases[i].name).second) imports += ".import " + cases[i].name + "\n";
    body += VmHostCall(cases[i].name, cases[i].args, kVmCaseResults + 4 * u32(i));
  }
  ASSERT_EQ(h.Start(VmProgram(body, imports + data), ScriptExternalFunctions(), ScriptExternalVariables(), 0x20000), 0);
}

void VmCheckHostCases(VmHarness& h, const std::vector<VmHostCase>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    const VmHostCase& c = cases[i];
    u32 got = h.Word(kVmCaseResults + 4 * u32(i));
    std::string what = c.name + "(";
    for (size_t k = 0; k < c.args.size(); ++k) what += (k ? ", " : "") + c.args[k];
    what += ")";
    switch (c.kind) {
      case VmHostCase::Word: EXPECT_EQ(i32(got), i32(c.word)) << what; break;
      case VmHostCase::Unchanged: EXPECT_EQ(got, kVmResultPreset) << what; break;
      case VmHostCase::Float: {
        f32 f = std::bit_cast<f32>(got);
        if (c.tolerance == 0.0f)
          EXPECT_EQ(f, c.value) << what;
        else
          EXPECT_NEAR(f, c.value, c.tolerance) << what;
        break;
      }
    }
  }
}

u32 VmHostScript::Call(const std::string& name, const std::vector<std::string>& args) {
  names.insert(name);
  // The counter gives each call its own word: the third lands at 0x10000 + 8.
  u32 at = kVmCaseResults + 4 * results++;
  body += VmHostCall(name, args, at);
  return at;
}

void VmHostScript::Run(VmHarness& h) {
  std::string imports;
  for (const std::string& n : names) imports += ".import " + n + "\n";
  ASSERT_EQ(h.Start(VmProgram(body, imports + data), ScriptExternalFunctions(), ScriptExternalVariables()), 0);
}

void VmHostScript::Load(VmHarness& h, const std::string& more) {
  std::string imports;
  for (const std::string& n : names) imports += ".import " + n + "\n";
  // main is left empty here, so the result words are written only once the test calls run.
  const std::string run = ".export run 0\nrun:\n" + body + " ret\n";
  ASSERT_EQ(h.Start(VmProgram("", imports + data + run + more), ScriptExternalFunctions(), ScriptExternalVariables()), 0);
}
