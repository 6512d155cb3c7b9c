// The script machine as the engine sees it: start-up from the settings text,
// the console and log file, calls into script functions by name or by export
// record, and shutdown.
//
// When the machine did not start, every call answers -1 and no script code
// runs. Calls nest: a host function may call back into the scripts; each
// call leaves the machine's registers as it found them.
#pragma once
#include "core/types.h"
#include "script/vm_exec.h"
#include "script/vm_image.h"

#include <span>

// Settings given in parentheses on the command line.
struct VmSettings {
  i32 show_log = 0;
  i32 log_x = -1, log_y = -1;
  i32 log_w = -1, log_h = -1;
  i32 buffer_w = 80, buffer_h = 1000;
  char log_file[260] = {};
  i32 reset_log = 0;
  char vm_exe_name[260] = {};
  u32 vm_mem_size = 0x20000;
};

// A row of the host function table.
struct ScriptExternalEntry {
  char name[32];
  VmHostFn fn;  // null while the function's family is not built
  const VmSpanForm* spans = nullptr;  // its span form, if it has one
};
// A row of the host variable table: where the variable lives in the space.
struct ScriptExternalVariable {
  char name[32];
  u32 (*address)();  // null while the variable's owner is not built
};

// What VM_Init needs: the image, the memory size and the two host tables.
struct VmInitParams {
  const char* imageName = nullptr;
  u32 memSize = 0x20000;
  std::span<const ScriptExternalEntry> functions;
  std::span<const ScriptExternalVariable> variables;
};

// Registry record of a host function or variable (layout of VmSymbol).
struct VmExternal {
  u32 hash;
  char name[32];
  u32 address;  // function: 1-based id in the host function list; variable: space address
  i32 unused;   // -1
  u32 flags;    // 0 function, 1 variable
};
static_assert(sizeof(VmExternal) == 48);

// Command line: the text inside parentheses goes to settings, the rest to
// rest; both bounded by their capacity and zero-terminated.
i32 SplitNameParen(char* settings, u32 settingsCap, char* rest, u32 restCap, const char* text);
void Script_Start(const char* settingsText);
i32 VM_ParseSettings(const char* text, VmSettings* settings);
// One key=value pair; answers the position after it, or null when parsing ends.
const char* VM_NextSetting(const char* pos, char key[64], char value[260]);

// Console: the terminal (stdout) while open, and the transcript file.
i32 VM_ConsoleOpen(const VmSettings* settings);
bool VM_ConsoleIsOpen();
i32 VM_ConsoleWrite(const char* text);
i32 VM_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
i32 VM_PrintfBright(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VM_PrintOk();
void VM_PrintWarn();
void VM_PrintFailed();
void VM_ConsoleFlush();
void VM_ConsoleClose();

i32 VM_Init(const VmInitParams* params);
u32 VM_IsInitialized();
VmSymbol* VM_FindFunction(const char* name);
VmSymbol* VM_FindFunctionByHash(u32 hash);
// Runs a script function with the given argument words (the export record
// decides how many are taken; missing ones are 0). Answers its result word.
i32 VM_CallFunction(const VmSymbol* record, std::span<const u32> args);
i32 VM_CallByName(const char* name, std::span<const u32> args);
void VM_Free();

// The export record at a space address, or null when the address is not a
// record of the running image's ETBL.
VmSymbol* VM_ExportAt(u32 addr);
// Name of a function hash for diagnostics: its ETBL name or "?Unknown(0x..)".
void VM_FunctionName(u32 hash, char out[48]);
