// Host functions: console prints and reads, trigonometry on angle words,
// conversions between degrees, radians and angle units, and the C library's
// floating-point functions. Products and functions are computed in extended
// precision (long double) from single-precision operands and stored as
// single precision.
#include "core/maths.h"
#include "script/api_host.h"
#include "script/vm.h"
#include "script/vm_api.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using LD = long double;

constexpr f32 kDegToUnits = 182.04445f;     // 65536 / 360
constexpr f32 kDegToRad = 0.017453292f;     // pi / 180
constexpr f32 kRadToDeg = 57.29578f;        // 180 / pi
constexpr f32 kRadToUnits = 10430.378f;     // 32768 / pi
constexpr f32 kUnitsToRad = 9.58738e-05f;   // pi / 32768
constexpr f32 kUnitsToDeg = 0.0054931640625f;  // 360 / 65536, exact

LD ArgLD(Vm& vm, u32 args, u32 i) { return LD(VM_ArgF(vm, args, i)); }
void ReturnLD(Vm& vm, u32 args, LD v) { VM_ReturnF(vm, args, f32(v)); }

// Reads one line of standard input into out (at most cap - 1 characters, the
// rest of a longer line is dropped); the line end is not stored.
void ReadLine(char* out, u32 cap) {
  u32 n = 0;
  for (int c; (c = std::getchar()) != EOF && c != '\n';)
    if (n + 1 < cap) out[n++] = char(c);
  out[n] = 0;
}

// A decimal integer from standard input (blanks skipped, optional sign);
// false when none is there. Values beyond 32 bits saturate.
bool ReadNumber(i32* out) {
  int c;
  do c = std::getchar();
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
  bool negative = c == '-';
  if (c == '-' || c == '+') c = std::getchar();
  if (c < '0' || c > '9') {
    if (c != EOF) std::ungetc(c, stdin);
    return false;
  }
  i64 v = 0;
  for (; c >= '0' && c <= '9'; c = std::getchar())
    if (v <= 0x80000000ll) v = v * 10 + (c - '0');
  if (c != EOF) std::ungetc(c, stdin);
  if (negative) v = -v;
  *out = i32(v < -0x80000000ll ? -0x80000000ll : v > 0x7FFFFFFFll ? 0x7FFFFFFFll : v);
  return true;
}

}  // namespace

void Host_PrintInt(Vm& vm, u32 args) { VM_Return(vm, args, u32(VM_Printf("%d", i32(VM_Arg(vm, args, 1))))); }
void Host_PrintFloat(Vm& vm, u32 args) { VM_Return(vm, args, u32(VM_Printf("%f", f64(VM_ArgF(vm, args, 1))))); }
void Host_PrintCR(Vm& vm, u32 args) { VM_Return(vm, args, u32(VM_Printf("\n"))); }

void Host_PrintStr(Vm& vm, u32 args) {
  u32 addr = VM_Arg(vm, args, 1);
  std::string text = "(null)";
  if (addr) {
    u32 len = 0;
    const char* s = VM_ArgStr(vm, addr, ~0u, &len);
    text.assign(s, len);
  }
  VM_Return(vm, args, u32(VM_ConsoleWrite(text.c_str())));
}

void Host_GetStr(Vm& vm, u32 args) {
  u32 addr = VM_Arg(vm, args, 1);
  if (!addr) return;
  // The script's buffer is taken to reach to the end of its block.
  SpaceBlockInfo info;
  if (!Space_Lookup(addr, &info)) VM_Fatal(vm, VmFaultKind::Write, addr);
  u32 cap = info.addr + info.size - addr;
  char* out = static_cast<char*>(VM_ArgSpan(vm, addr, cap, true));
  ReadLine(out, cap);
  VM_Return(vm, args, 0);
}

void Host_GetNum(Vm& vm, u32 args) {
  i32 v;
  if (ReadNumber(&v)) VM_Return(vm, args, u32(v));
}

void Host_PrintVec(Vm& vm, u32 args) {
  u32 addr = VM_Arg(vm, args, 1);
  if (!addr) {
    VM_Printf("(NULL)");
    VM_Return(vm, args, u32(-1));
    return;
  }
  f32 v[3];  // the address need not be aligned
  std::memcpy(v, VM_ArgSpan(vm, addr, 12, false), 12);
  VM_Printf("(%.3f,%.3f,%.3f)", f64(v[0]), f64(v[1]), f64(v[2]));
}

void Host_PrintRot(Vm& vm, u32 args) {
  u32 addr = VM_Arg(vm, args, 1);
  if (!addr) {
    VM_Printf("[NULL]");
    VM_Return(vm, args, u32(-1));
    return;
  }
  i32 r[3];  // the address need not be aligned
  std::memcpy(r, VM_ArgSpan(vm, addr, 12, false), 12);
  auto deg = [](i32 w) { return f64(LD(w) * LD(kUnitsToDeg)); };
  VM_Printf("[P%.1f Y%.1f R%.1f]", deg(r[0]), deg(r[1]), deg(r[2]));
}

void Host_Sin(Vm& vm, u32 args) { VM_ReturnF(vm, args, Math_Sin(i32(VM_Arg(vm, args, 1)))); }
void Host_Cos(Vm& vm, u32 args) { VM_ReturnF(vm, args, Math_Cos(i32(VM_Arg(vm, args, 1)))); }
void Host_Tan(Vm& vm, u32 args) { VM_ReturnF(vm, args, Math_Tan(i32(VM_Arg(vm, args, 1)))); }
void Host_Sqrt(Vm& vm, u32 args) { ReturnLD(vm, args, std::sqrt(ArgLD(vm, args, 1))); }
void Host_InverseSqrt(Vm& vm, u32 args) { VM_ReturnF(vm, args, Math_InverseSqrt(VM_ArgF(vm, args, 1))); }
void Host_DtoI(Vm& vm, u32 args) { VM_Return(vm, args, VM_TruncWord(ArgLD(vm, args, 1) * LD(kDegToUnits))); }
void Host_DtoR(Vm& vm, u32 args) { ReturnLD(vm, args, ArgLD(vm, args, 1) * LD(kDegToRad)); }
void Host_RtoD(Vm& vm, u32 args) { ReturnLD(vm, args, ArgLD(vm, args, 1) * LD(kRadToDeg)); }
void Host_RtoI(Vm& vm, u32 args) { VM_Return(vm, args, VM_TruncWord(ArgLD(vm, args, 1) * LD(kRadToUnits))); }
void Host_ItoR(Vm& vm, u32 args) { ReturnLD(vm, args, LD(i32(VM_Arg(vm, args, 1))) * LD(kUnitsToRad)); }
void Host_ItoD(Vm& vm, u32 args) { ReturnLD(vm, args, LD(i32(VM_Arg(vm, args, 1))) * LD(kUnitsToDeg)); }
void Host_atan(Vm& vm, u32 args) { ReturnLD(vm, args, std::atan(ArgLD(vm, args, 1))); }
void Host_atan2(Vm& vm, u32 args) { ReturnLD(vm, args, std::atan2(ArgLD(vm, args, 1), ArgLD(vm, args, 2))); }
void Host_exp(Vm& vm, u32 args) { ReturnLD(vm, args, std::exp(ArgLD(vm, args, 1))); }
void Host_log(Vm& vm, u32 args) { ReturnLD(vm, args, std::log(ArgLD(vm, args, 1))); }
void Host_log10(Vm& vm, u32 args) { ReturnLD(vm, args, std::log10(ArgLD(vm, args, 1))); }
void Host_fabs(Vm& vm, u32 args) { VM_ReturnF(vm, args, std::fabs(VM_ArgF(vm, args, 1))); }

void Host_abs(Vm& vm, u32 args) {
  u32 v = VM_Arg(vm, args, 1);
  VM_Return(vm, args, i32(v) < 0 ? 0u - v : v);  // -2147483648 stays itself
}
