// The script machine host: start-up, binding of imports to host functions and
// variables, calls into script functions, the fatal fault path and shutdown.
#include "core/config.h"
#include "core/file.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "script/api_host.h"
#include "script/vm.h"
#include "script/vm_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kVmVersionName = "Quorlane";

VmImage gVmImage;
VmSections gVmSections;
u32 gVmInitialized = 0;
std::vector<VmExternal> gVmExternFuncs;
// Filled in step with gVmExternFuncs and gVmHostSpans: the function with id n sits at index n - 1
// in each of the three, so a push or clear of one needs the same on the others.
std::vector<VmHostFn> gVmHostFns;  // by id - 1
std::vector<const VmSpanForm*> gVmHostSpans;  // by id - 1
std::vector<VmExternal> gVmExternVars;
VmFaultHook gVmFaultHook = nullptr;
// Calls nesting through host functions recurse on the native stack; past
// this depth, or with less native stack left than a few runs of the machine
// and their host functions take (a run's frame is tens of KB in
// instrumented builds), a script is taken to recurse without end.
constexpr u32 kVmMaxNesting = 256;
constexpr size_t kVmStackReserve = 512 * 1024;
// Calls of VM_CallFunction now in progress; the entry run of StartMachine is not counted. A fault
// hook that throws skips the decrement, so ReleaseMachine sets it back to 0.
u32 gVmNesting = 0;

// The hash is taken over the whole name, so a name cut to fit e.name is still found; one that
// fills the array has no terminating zero. address holds an id for a function and a space address
// for a variable.
VmExternal MakeExternal(const char* name, u32 address, u32 flags) {
  VmExternal e{};
  e.hash = VM_HashName(name);
  size_t n = 0;
  while (n < sizeof e.name && name[n]) ++n;
  std::memcpy(e.name, name, n);
  e.address = address;
  e.unused = -1;
  e.flags = flags;
  return e;
}

// Rows whose function is not built yet stay out of the registry, so that
// imports of them stay unbound.
i32 RegisterFunctions(std::span<const ScriptExternalEntry> rows) {
  gVmExternFuncs.clear();
  gVmHostFns.clear();
  gVmHostSpans.clear();
  if (rows.empty()) {
    VM_PrintfBright("No external functions defined");
    VM_PrintWarn();
    return 0;
  }
  for (const ScriptExternalEntry& r : rows) {
    if (!r.name[0]) {
      VM_PrintFailed();
      return -4;
    }
    if (!r.fn) continue;
    gVmHostFns.push_back(r.fn);
    gVmHostSpans.push_back(r.spans);
    // The size after the push is the id, so the first function gets id 1 and lies at index 0.
    gVmExternFuncs.push_back(MakeExternal(r.name, u32(gVmHostFns.size()), 0));
  }
  VM_PrintOk();
  VM_PrintfBright("%8d external function(s)\n", int(gVmExternFuncs.size()));
  return 0;
}

// Asks each row for its address now, at start-up. A row without an address callback, or whose
// callback answers 0, is left out, and an import of it is then reported as unresolved.
i32 RegisterVariables(std::span<const ScriptExternalVariable> rows) {
  gVmExternVars.clear();
  if (rows.empty()) {
    VM_PrintWarn();
    return 0;
  }
  for (const ScriptExternalVariable& r : rows) {
    if (!r.name[0]) {
      VM_PrintFailed();
      return -4;
    }
    u32 addr = r.address ? r.address() : 0;
    if (addr) gVmExternVars.push_back(MakeExternal(r.name, addr, kVmSymbolVariable));
  }
  VM_PrintfBright("%8d external variable(s)\n", int(gVmExternVars.size()));
  return 0;
}

// Compares hashes only, and the first match wins when a name is registered twice. The pointer
// holds until the list next changes.
const VmExternal* FindExternal(const std::vector<VmExternal>& list, u32 hash) {
  for (const VmExternal& e : list)
    if (e.hash == hash) return &e;
  return nullptr;
}

// Binds function imports; answers the first import left unbound, or null.
const VmSymbol* BindExternFuncs(Vm& vm) {
  // The search goes on after the first miss, so one unresolved import does not keep later ones
  // from being bound. vm.bound and vm.boundSpans must already have a slot for each import, as they
  // are indexed here without growing.
  const VmSymbol* unresolved = nullptr;
  auto imports = VM_TableSymbols(vm.image.imports.get());
  for (size_t i = 0; i < imports.size(); ++i) {
    VmSymbol& s = imports[i];
    if (s.flags & kVmSymbolVariable) continue;
    if (const VmExternal* e = FindExternal(gVmExternFuncs, s.nameHash)) {
      s.value = e->address;
      vm.bound[i] = gVmHostFns[e->address - 1];
      vm.boundSpans[i] = gVmHostSpans[e->address - 1];
    } else if (!unresolved) {
      unresolved = &s;
    }
  }
  return unresolved;
}

// Stores each variable's space address into its script-memory word, at any
// offset; a word that does not lie whole in script memory is left unbound.
bool BindExternVars(Vm& vm) {
  bool all = true;
  for (const VmSymbol& s : VM_TableSymbols(vm.image.imports.get())) {
    if (!(s.flags & kVmSymbolVariable)) continue;
    const VmExternal* e = FindExternal(gVmExternVars, s.nameHash);
    // The sum is made in 64 bits because an offset such as 0xFFFFFFFE would wrap to 2 in 32 bits
    // and pass. With memSize 0x1000, offset 0xFFC fits and 0xFFD does not.
    bool fits = u64(s.sizeOrOffset) + 4 <= vm.memSize;
    if (!e || !fits) {
      all = false;
      continue;
    }
    std::memcpy(VM_Memory(vm) + s.sizeOrOffset, &e->address, 4);
  }
  return all;
}

i32 LoadImageFile(const char* name) {
  VM_PrintfBright("Loading binary '");
  VM_Printf("%s", name);
  VM_PrintfBright("'...");
  u32 size = 0;
  u8* bytes = File_ReadAll(name, &size);
  if (!bytes) {
    VM_PrintfBright(" UNABLE TO OPEN");
    return -3;
  }
  // The file buffer is freed before the result is looked at, so success and failure both give it
  // back.
  i32 r = VM_LoadImage(&gVmImage, &gVmSections, std::span<const u8>(bytes, size));
  std::free(bytes);
  if (r != 0) {
    char buf[64];
    VM_PrintfBright("ERROR: %s", VM_LoadErrorText(r, buf, sizeof buf));
    return -3;
  }
  VM_PrintOk();
  auto countOf = [](Addr32<VmTableHeader> t) { return t ? t.get()->count : 0; };
  VM_PrintfBright("%8d instructions code\n%8d initialized data chunks\n%8d internal functions\n%8d external functions\n",
                  gVmImage.code.get()->count, countOf(gVmImage.data), countOf(gVmImage.exports),
                  countOf(gVmImage.imports));
  return 0;
}

// Turns any failure of VM_InitContext into -5 after printing its reason. kVmContextBuilt is set on
// success only, and VM_ShowStat refuses a context without it.
i32 InitContext(u32 memSize) {
  VM_PrintfBright("Initializing context for program...");
  i32 r = VM_InitContext(&gVmContext, &gVmImage, memSize);
  if (r == 0) {
    gVmContext.flags |= kVmContextBuilt;
    VM_PrintOk();
    return 0;
  }
  if (r == -2)
    VM_PrintfBright("not enough memory");
  else if (r == -1)
    VM_PrintfBright("internal error");
  else
    VM_PrintfBright("unknown error (%d)", r);
  VM_PrintFailed();
  return -5;
}

// Unresolved imports give a warning and the start goes on; an unbound function becomes fatal only
// when a script calls it. This has to run before the code is decoded, because a decoded xcall
// carries its host function.
void BindImports(Vm& vm) {
  if (!vm.image.imports) return;
  VM_PrintfBright("Fixing up import table (ITBL)...");
  if (const VmSymbol* s = BindExternFuncs(vm)) {
    char name[33];
    VM_SymbolName(*s, name);
    VM_PrintWarn();
    VM_PrintfBright("At last one unresolved ext. func. '%s'\n", name);
  } else {
    VM_PrintfBright("No unresolved symbols");
    VM_PrintOk();
  }
  vm.flags |= kVmBindingVars;
  VM_PrintfBright("Initializing externals...");
  if (BindExternVars(vm)) {
    VM_PrintOk();
  } else {
    VM_PrintWarn();
    VM_PrintfBright("At last one unresolved ext. var \n");
  }
  vm.flags |= kVmBoundVars;
}

// The entry record, or null with *code set (0: hash without record).
const VmSymbol* FindEntry(Vm& vm, i32* code) {
  // A nonzero hash is binding: when it has no record, 'main' is not tried. Only an image with hash
  // 0 falls back to that name.
  u32 hash = vm.image.code.get()->entryHash;
  if (hash) {
    const VmSymbol* s = VM_FindNameRecord(vm.image.exports.get(), hash);
    if (!s) {
      std::fputs("\nEntry point not found", stdout);
      *code = 0;
    }
    return s;
  }
  VM_PrintfBright("No entry point defined");
  VM_PrintWarn();
  VM_PrintfBright("Trying 'main'...");
  const VmSymbol* s = VM_FindNameRecord(vm.image.exports.get(), VM_HashName("main"));
  if (s)
    VM_PrintOk();
  else
    VM_PrintFailed();
  *code = -6;
  // The code is -6 here even when 'main' was found; StartMachine reads it only when the record is
  // null.
  return s;
}

// Runs the start-up steps in the order they depend on each other: image, registries, context,
// bindings, GP reduction, entry call. Answers 0 once the entry function has run, 1 for an entry
// hash without a record, and a negative code for a failed step.
i32 StartMachine(const VmInitParams* p) {
  gVmContext = Vm{};
  gVmImage = VmImage{};
  if (i32 r = LoadImageFile(p->imageName ? p->imageName : "")) return r;
  VM_PrintfBright("Filling externals table...");
  if (i32 r = RegisterFunctions(p->functions)) return r;
  if (i32 r = RegisterVariables(p->variables)) return r;
  if (i32 r = InitContext(p->memSize)) return r;
  Vm& vm = gVmContext;
  BindImports(vm);
  VM_PrintfBright("GP reduce pass...");
  if (VM_GPReduce(&vm) < 0) {
    VM_PrintFailed();
    return -7;
  }
  VM_PrintOk();
  i32 code = 0;
  const VmSymbol* entry = FindEntry(vm, &code);
  if (!entry) return code == 0 ? 1 : code;
  // Builds the entry function's frame by hand, 12 bytes above the starting LP. Return PC 0 leads
  // to the hlt at instruction 0, and the saved LP is the frame's own, so ret leaves LP where it
  // is. The result word is neither cleared nor read.
  vm.LP += 12;
  u32 f = vm.GP + vm.LP;
  VM_Store(vm, f, 0);
  VM_Store(vm, f + 4, vm.LP);
  VM_Store(vm, f + 8, vm.FL);
  vm.PC = entry->value;
  VM_PrintfBright("VM init OK, calling entry function...\n");
  VM_PrintOk();
  // Set before the run, because host functions called by the entry script may look up or call
  // script functions, and those calls are refused while this is 0. running is set for the same
  // reason: VM_CallFunction then knows that it is nested.
  gVmInitialized = 1;
  vm.running = 1;
  VM_Run(vm);
  return 0;
}

// Also called after a start that failed halfway, so each step here must cope with parts that were
// never built. It leaves gVmInitialized to its callers.
void ReleaseMachine() {
  gVmNesting = 0;
  VM_HeapFreeAll();
  VM_FreeContext(&gVmContext);
  VM_FreeBlocks(&gVmImage);
  gVmSections = VmSections{};
  gVmExternFuncs.clear();
  gVmHostFns.clear();
  gVmHostSpans.clear();
  gVmExternVars.clear();
}

// Returns buf so that the call can stand as a printf argument. A new fault kind needs its own
// case, or buf comes back unwritten.
const char* FaultLine(VmFaultKind kind, u32 address, const char* detail, char* buf, u32 cap) {
  switch (kind) {
    case VmFaultKind::Read:
    case VmFaultKind::Write:
      std::snprintf(buf, cap, "Violation during %s of memory(real) address 0x%08X",
                    kind == VmFaultKind::Read ? "READ" : "WRITE", address);
      break;
    case VmFaultKind::DivideByZero: std::snprintf(buf, cap, "Integer division by zero"); break;
    case VmFaultKind::BadPC: std::snprintf(buf, cap, "Jump outside the code to 0x%08X", address); break;
    case VmFaultKind::TooDeep:
      std::snprintf(buf, cap, "Calls nested too deep through host functions");
      break;
    case VmFaultKind::Unbound:
      std::snprintf(buf, cap, "Call of unresolved external function '%s'", detail ? detail : "?");
      break;
  }
  return buf;
}

}  // namespace

// Argument-block helpers of the host functions.
bool VM_ArgString(Vm& vm, u32 addr, char* out, u32 cap) {
  if (!cap) return false;
  // Emptied before the null test, so the caller holds a valid empty string even when the answer is
  // false.
  out[0] = 0;
  if (!addr) return false;
  u32 len = 0;
  // The limit is cap - 1 to keep room for the terminator: a 17-byte buffer takes at most 16
  // characters.
  const char* s = Space_Str(addr, cap - 1, &len);
  if (!s) VM_Fatal(vm, VmFaultKind::Read, addr);
  std::memcpy(out, s, len);
  out[len] = 0;
  return true;
}

// Upper-cases ASCII letters in the copy and also writes them back over the script's own string, so
// the script sees the change: "ab1" becomes "AB1" in both places. The terminator is not rewritten,
// and an empty name writes nothing.
bool VM_ArgUpperName(Vm& vm, u32 addr, char out[17]) {
  if (!VM_ArgString(vm, addr, out, 17)) return false;
  const u32 n = u32(std::strlen(out));
  for (u32 i = 0; i < n; ++i)
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 32);
  if (n) std::memcpy(VM_ArgSpan(vm, addr, n, true), out, n);
  return true;
}

// A read needs only a span inside the space; a write must also pass VM_StoreAllowed. The fault
// names the access that was asked for, and since VM_Fatal does not return, the caller never gets
// null.
void* VM_ArgSpanOutside(Vm& vm, u32 addr, u32 len, bool forWrite) {
  void* p = Space_Span(addr, len);
  if (!p || (forWrite && !VM_StoreAllowed(vm, addr, len)))
    VM_Fatal(vm, forWrite ? VmFaultKind::Write : VmFaultKind::Read, addr);
  return p;
}

// Unlike VM_ArgString, this gives address 0 no special treatment and hands back the pointer from
// Space_Str without making a copy.
const char* VM_ArgStr(Vm& vm, u32 addr, u32 maxLen, u32* len) {
  const char* s = Space_Str(addr, maxLen, len);
  if (!s) VM_Fatal(vm, VmFaultKind::Read, addr);
  return s;
}

i32 VM_Init(const VmInitParams* p) {
  VM_PrintfBright("Prismets VM [%d.%d '%s'] %d KB memory\n", 0, 44, kVmVersionName,
                  p ? int(p->memSize / 1024) : 0);
  VM_PrintfBright("Initializing:\n");
  // A machine from an earlier start is released first, so a start that fails afterwards leaves no
  // old machine to fall back on.
  if (gVmInitialized) {
    ReleaseMachine();
    gVmInitialized = 0;
  }
  i32 r = (!p || p->memSize == 0) ? -1 : StartMachine(p);
  if (r == 0) return 0;
  if (r == 1) {  // an entry hash without its record: not started, not an error
    ReleaseMachine();
    return 0;
  }
  // -1 comes from missing parameters or zero memory, before StartMachine, and -3 from loading the
  // image, before the registries and context are made. Later failures have those to release.
  if (r != -1 && r != -3) ReleaseMachine();
  VM_PrintfBright("\nErrors occured during VM init");
  VM_PrintFailed();
  return r;
}

u32 VM_IsInitialized() { return gVmInitialized; }

// The record lies in the image's export table, so a kept pointer goes stale once the machine is
// released or started again.
VmSymbol* VM_FindFunction(const char* name) {
  if (!name || !gVmInitialized) return nullptr;
  return VM_FindNameRecord(gVmImage.exports.get(), VM_HashName(name));
}

VmSymbol* VM_FindFunctionByHash(u32 hash) {
  if (!hash || !gVmInitialized) return nullptr;
  return VM_FindNameRecord(gVmImage.exports.get(), hash);
}

VmSymbol* VM_ExportAt(u32 addr) {
  const VmTableHeader* t = gVmImage.exports.get();
  auto records = VM_TableSymbols(t);
  if (records.empty()) return nullptr;
  u32 first = Space_AddrOf(records.data());
  // The lower bound is tested first because the unsigned subtraction would wrap. Only the exact
  // start of a record passes: first + sizeof(VmSymbol) is record 1, one byte more gives null.
  if (addr < first || (addr - first) % sizeof(VmSymbol) != 0) return nullptr;
  u32 i = (addr - first) / sizeof(VmSymbol);
  return i < records.size() ? &records[i] : nullptr;
}

// Builds a frame as enter and the argument stores would, runs the machine until the function
// returns to the hlt, then reads the result word. -1 means the call was refused, but it can also
// be the function's own result.
i32 VM_CallFunction(const VmSymbol* record, std::span<const u32> args) {
  if (!record || !gVmInitialized) return -1;
  // Only a record of the running image's export table is called.
  if (!Space_Contains(record) || VM_ExportAt(Space_AddrOf(record)) != record) return -1;
  Vm& vm = gVmContext;
  const u32 savedPC = vm.PC, savedLP = vm.LP, savedFL = vm.FL;
  // Must be read before running is set to 1 below, as it decides what PC and running are put back
  // to.
  const bool nested = vm.running != 0;  // called from a host function inside the run loop
  if (gVmNesting >= kVmMaxNesting || Plat_StackLeft() < kVmStackReserve)
    VM_Fatal(vm, VmFaultKind::TooDeep, 0);
  // Inside a host function, GP + LP + 12 is also its own args address, so the new frame overwrites
  // its result word and arguments. A host function must read what it needs before calling back and
  // write its result afterwards.
  u32 lp = vm.LP + 12;
  u32 f = vm.GP + lp;
  VM_Store(vm, f, 0);  // returns to instruction 0, the hlt
  VM_Store(vm, f + 4, lp);
  VM_Store(vm, f + 8, vm.FL);
  // Cleared so that a function that sets no result answers 0 instead of a leftover word.
  VM_Store(vm, f + 12, 0);
  // The size in bytes counts one word besides the arguments: 16 gives 16 / 4 - 1 = 3. Sizes below
  // 4 are caught first because 0 - 1 would wrap to a huge unsigned count.
  u32 words = record->sizeOrOffset < 4 ? 0 : record->sizeOrOffset / 4 - 1;
  // Storing the frame costs as much as running that many instructions: a
  // script calling a wide function in a loop stays inside its step budget.
  VM_ChargeSteps(words);
  // Missing arguments are stored as 0 and surplus ones dropped. For 3 words and args {7, 9}, f +
  // 16 gets 7, f + 20 gets 9 and f + 24 gets 0.
  for (u32 i = 0; i < words; ++i) VM_Store(vm, f + 16 + 4 * i, i < args.size() ? args[i] : 0);
  vm.LP = lp;
  vm.PC = record->value;
  vm.running = 1;
  ++gVmNesting;
  VM_Run(vm);
  --gVmNesting;
  i32 result = i32(VM_Load(vm, f + 12));
  // Nested calls leave the registers of the interrupted xcall untouched; at
  // the top level PC rests at -1 until the next call.
  vm.PC = nested ? savedPC : 0xFFFFFFFFu;
  vm.LP = savedLP;
  vm.FL = savedFL;
  vm.running = nested ? 1 : 0;
  return result;
}

// Hashes and looks up the name on each call; a frequent caller can keep the record from
// VM_FindFunction instead. An unknown name gives -1.
i32 VM_CallByName(const char* name, std::span<const u32> args) {
  if (!name || !gVmInitialized) return -1;
  const VmSymbol* s = VM_FindFunction(name);
  return s ? VM_CallFunction(s, args) : -1;
}

void VM_Free() {
  VM_PrintfBright("Freeing VM...");
  if (gVmInitialized) {
    VM_PrintfBright("[context] ");
    VM_PrintfBright("[binary image] ");
    ReleaseMachine();
    gVmInitialized = 0;
    VM_PrintOk();
  } else {
    VM_PrintfBright("machine not initialized");
    VM_PrintFailed();
    // A start that faulted before the entry ran (a fault hook returned to the
    // caller) still holds its image and memory.
    ReleaseMachine();
  }
  // Closed last, since both branches above still print.
  VM_ConsoleClose();
}

// Fills out in every case: with no machine, hash 0 or an unknown hash, it gets the hash in hex.
void VM_FunctionName(u32 hash, char out[48]) {
  const VmSymbol* s = hash && gVmInitialized ? VM_FindNameRecord(gVmImage.exports.get(), hash) : nullptr;
  if (s) {
    char name[33];
    VM_SymbolName(*s, name);
    std::snprintf(out, 48, "%s", name);
  } else {
    std::snprintf(out, 48, "?Unknown(0x%08X)", hash);
  }
}

// Null brings back the message box and exit.
void VM_SetFaultHook(VmFaultHook hook) { gVmFaultHook = hook; }

// For an unbound import, address is the import's index, not a memory address; an index past the
// table leaves the name "?".
void VM_Fatal(Vm& vm, VmFaultKind kind, u32 address, const char* detail) {
  char name[48], line[160], text[512], importName[33] = "?";
  if (kind == VmFaultKind::Unbound) {
    auto imports = VM_TableSymbols(vm.image.imports.get());
    if (address < imports.size()) VM_SymbolName(imports[address], importName);
    if (!detail) detail = importName;
    VM_Printf("Call of unresolved ext. func. '%s'\n", detail);
  }
  // A hook that throws leaves from here, before the box is shown; if one did return, the process
  // would still end below.
  if (gVmFaultHook) gVmFaultHook(vm, kind, address);
  VM_FunctionName(vm.functionHash, name);
  std::snprintf(text, sizeof text,
                "Fatal error occured in Prismets VM\n\nPC = 0x%08X\tGP = 0x%08X\tLP = 0x%08X\nFun = '%s'\tLineNo = %d "
                "(not sure)\n\n%s\n\nUnable to continue normal execution",
                vm.PC, vm.GP, vm.LP, name, vm.line, FaultLine(kind, address, detail, line, sizeof line));
  VM_ConsoleFlush();
  Plat_MessageBox("Prismet VM dispetcher", text, PLAT_BOX_ERROR);
  VM_ConsoleFlush();
  std::fflush(stderr);
  // _Exit runs no exit handlers or static destructors and need not flush streams, hence the
  // explicit flushes before it.
  std::_Exit(-7);
}

// Shows the registers and goes on; code is only printed. Answers -1 for a null context or one that
// was never built.
i32 VM_ShowStat(Vm* vm, i32 code) {
  if (!vm || !(vm->flags & kVmContextBuilt)) return -1;
  char name[48], text[512];
  VM_FunctionName(vm->functionHash, name);
  std::snprintf(text, sizeof text,
                "Stat (%d):\n\nContext flags = 0x%08X, PC = 0x%08X\n\nGP = 0x%08X, LP = 0x%08X(%d), FL = 0x%08X\n\nFun= "
                "'%s', Line = %d ?\n\n",
                code, vm->flags, vm->PC, vm->GP, vm->LP, i32(vm->LP), vm->FL, name, vm->line);
  Plat_MessageBox("VM Stat", text, PLAT_BOX_INFO);
  return 0;
}
