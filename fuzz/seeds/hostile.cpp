// Seeds of the path resolver, the Glide fog law and script images run in the
// demo level.
#include "fuzz/seeds/seeds.h"
#include "script/vm_api.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/vm_asm.h"

#include <bit>
#include <string>

FUZZ_SEEDS(fs_paths) {
  return {{"data-paths", FuzzSeed_Text("DATA\\LEVEL01\\L01P1.LEV\ndata/level02/l02p1.off\nSAVE\\QUICK.SAV\nsetup.cfg")},
          {"patterns", FuzzSeed_Text("DATA\\LEVEL01\\*.*\ndata\\*\\*.LEV\n*.\n?????.cfg\nSave\\Q*.sav\n*")},
          {"hostile", FuzzSeed_Text("..\\..\\..\\etc\\passwd\n\\\\\\\\\nDATA\\\\LEVEL01\\..\\LEVEL01\\.\\L01P1.LEV\n"
                                    "/dev/zero\n" + std::string(300, 'A') + "\\B\n.\n..\nDATA\\LEVEL01\\L01P1.LEV\\x")}};
}

namespace {

std::vector<u8> FogInput(u32 law, f32 a, f32 b) {
  ByteWriter w;
  w.U32(law);
  w.U32(std::bit_cast<u32>(a));
  w.U32(std::bit_cast<u32>(b));
  return w.bytes;
}

}  // namespace

FUZZ_SEEDS(glide_fog) {
  return {{"linear", FogInput(0, 100, 1000)},
          {"exp", FogInput(1, 0.002f, 0)},
          {"exp2", FogInput(2, 0.0005f, 0)},
          {"other-law", FogInput(3, 1, 2)}};
}

namespace {

// Imports every bound host function and calls each one from BeginUpdate
// (every pass of the level) with the heroine's record, a scratch area in
// script memory and small numbers as its arguments.
std::string EveryHostFunction() {
  std::string head = ".entry main\n.export main 0\n.export Init1 1\n.export BeginUpdate 0\n.var gMainActor 16\n";
  std::string body = "  hlt\nmain:\n  ret\nInit1:\n  ret\nBeginUpdate:\n";
  for (const ScriptExternalEntry& f : ScriptExternalFunctions()) {
    if (!f.fn) continue;
    head += ".import " + std::string(f.name) + "\n";
    body += "  enter 32, 8\n  mov [lp+16], [[gp+16]]\n  mov [lp+20], gp+1024\n  mov [lp+24], 1\n"
            "  mov [lp+28], gp+2048\n  mov [lp+32], 2\n  xcall " + std::string(f.name) + "\n  ret\n";
  }
  return head + ".string 1024 \"CRATE1\"\n.string 2048 \"HEART1\"\n" + body + "  ret\n";
}

}  // namespace

FUZZ_SEEDS(level_script) {
  return {{"every-host-function", VmAsm_Build(EveryHostFunction())}};
}
