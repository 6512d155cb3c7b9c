// Seeds of Tex_Prepare (two option bytes, a 48-byte image record, pixels)
// and of the script image loader.
#include "fuzz/seeds/seeds.h"
#include "render/material.h"
#include "tests/fixtures/level_writer.h"
#include "tests/fixtures/vm_asm.h"

#include <algorithm>
#include <cstring>

namespace {

// The record starts at offset 2, off a word boundary, so it is copied as bytes and not written
// through a pointer. With 48 bytes of record, the pixels begin at offset 50.
std::vector<u8> TexInput(u8 levels, u8 padded, const ImageRecord& r, const std::vector<u8>& pixels) {
  std::vector<u8> out(2 + sizeof r + pixels.size());
  out[0] = levels;
  out[1] = padded;
  std::memcpy(out.data() + 2, &r, sizeof r);
  std::copy(pixels.begin(), pixels.end(), out.begin() + 2 + sizeof r);
  return out;
}

// Fields not set here stay zero, packedSize among them; the packed seed fills that in afterwards.
ImageRecord Record(i32 w, i32 h, u32 formatWord, i32 frames = 1) {
  ImageRecord r{};
  std::strncpy(r.name, "SEED", sizeof r.name);
  r.width = w;
  r.height = h;
  r.formatWord = formatWord;
  r.frames = frames;
  return r;
}

}  // namespace

FUZZ_SEEDS(tex) {
  std::vector<FuzzSeed> seeds;
  // The pixel bytes must match the record. Format word 0 takes three bytes a pixel, so 8 * 8 * 3 =
  // 192.
  seeds.push_back({"rgb-8x8", TexInput(7, 0, Record(8, 8, 0), std::vector<u8>(8 * 8 * 3, 0x80))});
  // Four bytes a pixel and two frames, one behind the other: 4 * 16 * 4 * 2 = 512 bytes.
  seeds.push_back({"argb-4x16-2frames", TexInput(7, 0, Record(4, 16, 0x8888, 2), std::vector<u8>(4 * 16 * 4 * 2, 0x40))});
  // One byte a pixel here, so 16 * 2 = 32.
  seeds.push_back({"alpha-16x2", TexInput(4, 0, Record(16, 2, 0x8000), std::vector<u8>(32, 0xFF))});
  // A packed body, as a container stores it.
  const std::vector<u8> pixels(8 * 8 * 3, 0x33);
  const std::vector<u8> packed = Fixture_PackContainer(pixels);
  ImageRecord r = Record(8, 8, 0);
  // The size counts the packed stream without the container's 12-byte head, and the same 12 bytes
  // are skipped when the body is copied below. The two must change together.
  r.packedSize = i32(packed.size() - 12);
  seeds.push_back({"packed-8x8", TexInput(7, 0, r, std::vector<u8>(packed.begin() + 12, packed.end()))});
  return seeds;
}

FUZZ_SEEDS(vm_image) {
  // The program looks up add2 by its name at gp+200, keeps the pointer at gp+300 and calls through
  // it with the words 3 and 4 from gp+304. A frame opened with enter 32 lies 32 bytes above the
  // caller's, and a function leaves its result at lp+12 of its own frame, so the caller finds it
  // at 32 + 12 = lp+44. In the same way the caller's lp+20 is reached from the new frame as lp-12.
  const char* kProgram =
      ".entry main\n.export main 0\n.export add2 2\n.import __call\n.import GetFunctionPtr\n"
      ".import Get_QuestData\n.import Game_EndLevel\n.string 200 \"add2\"\n"
      "  hlt\n"
      "main:\n"
      "  mov [gp+0], 1\n"
      "  enter 32, 4\n mov [lp+16], gp+200\n xcall GetFunctionPtr\n ret\n"
      "  mov [gp+300], [lp+44]\n mov [gp+304], 3\n mov [gp+308], 4\n"
      "  enter 32, 5\n mov [lp+16], [gp+300]\n mov [lp+20], gp+304\n xcall __call\n ret\n"
      "  mov [gp+4], [lp+44]\n"
      "  dbg 0, 7\n"
      "  ret\n"
      "add2: mov [lp+12], [lp+16]\n add [lp+12], [lp+20]\n ret\n";
  // The counter is raised until it wraps round to zero, about four thousand million rounds for a
  // 32-bit word, so in practice whoever runs it has to stop it.
  const char* kLoop =
      ".entry main\n.export main 0\n  hlt\nmain:\n  mov [gp+0], 0\nagain:\n  add [gp+0], 1\n"
      "  cmpz [gp+0]\n  jnz again\n  ret\n";
  // The double brackets store through the address held in the word at gp+64, which is tied to
  // G_LevelNum, and not into that word. The next step divides by zero.
  const char* kVars = ".entry main\n.export main 0\n.var G_LevelNum 64\n  hlt\nmain:\n"
                      "  mov [[gp+64]], 2\n  div [gp+8], 0\n  ret\n";
  // Call and return frame sequences (recursive fib and tak), then a
  // recursion running its frames past the end of script memory.
  const char* kFrames =
      ".entry main\n.export main 0\n  hlt\nmain:\n"
      "  mov [lp+20], 12\n mov [lp+24], 8\n mov [lp+28], 4\n"
      "  mov [lp+40], [lp+20]\n enter 32, 6\n mov [lp+16], [lp-12]\n sub [lp+16], 2\n mov [lp+20], [lp-8]\n"
      "  mov [lp+24], [lp-4]\n call tak\n mov [gp+0], [lp+44]\n"
      "  enter 32, 4\n mov [lp+16], [lp-12]\n sub [lp+16], 0\n call fib\n mov [gp+4], [lp+44]\n"
      "  enter 32, 4\n mov [lp+16], [lp-12]\n sub [lp+16], 0\n call deep\n  ret\n"
      "fib:\n mov [lp+20], [lp+16]\n ll [lp+20], 2\n cmpz [lp+20]\n jz rec\n mov [lp+12], [lp+16]\n ret\n"
      "rec:\n enter 28, 4\n mov [lp+16], [lp-12]\n sub [lp+16], 1\n call fib\n mov [lp+24], [lp+40]\n"
      " enter 28, 4\n mov [lp+16], [lp-12]\n sub [lp+16], 2\n call fib\n add [lp+24], [lp+40]\n"
      " mov [lp+12], [lp+24]\n ret\n"
      "tak:\n mov [lp+28], [lp+20]\n ll [lp+28], [lp+16]\n cmpz [lp+28]\n jnz takrec\n mov [lp+12], [lp+24]\n"
      " ret\ntakrec:\n enter 40, 6\n mov [lp+16], [lp-24]\n sub [lp+16], 1\n mov [lp+20], [lp-20]\n"
      " mov [lp+24], [lp-16]\n call tak\n mov [lp+32], [lp+52]\n enter 40, 5\n mov [lp+16], [lp-20]\n"
      " mov [lp+20], [lp-16]\n mov [lp+24], [lp-24]\n call tak\n mov [lp+12], [lp+32]\n ret\n"
      "deep:\n mov [lp+24], [lp+16]\n enter 44, 4\n mov [lp+16], [lp-28]\n sub [lp+16], 1\n call deep\n ret\n";
  // The render settings, with a fog law read from script data.
  const char* kRender =
      ".entry main\n.export main 0\n.import Render_FogColor\n.import Render_ClearColor\n.import Render_FogInit\n"
      ".import Render_FogMode\n.import Render_SetFarClip\n.import Render_SkyBoxForceDraw\n"
      ".word 200 100.0f, 900.0f\n  hlt\nmain:\n"
      "  enter 32, 4\n mov [lp+16], 0x102030\n xcall Render_FogColor\n ret\n"
      "  enter 32, 4\n mov [lp+16], 0xFF000000\n xcall Render_ClearColor\n ret\n"
      "  enter 32, 5\n mov [lp+16], 0\n mov [lp+20], gp+200\n xcall Render_FogInit\n ret\n"
      "  enter 32, 4\n mov [lp+16], 0\n xcall Render_FogMode\n ret\n"
      "  enter 32, 4\n mov [lp+16], 2500.0f\n xcall Render_SetFarClip\n ret\n"
      "  enter 32, 4\n mov [lp+16], -1\n xcall Render_SkyBoxForceDraw\n ret\n"
      "  ret\n";
  std::vector<FuzzSeed> seeds;
  // The first entry names the pair type, and the brace lists after it are converted to it.
  for (const auto& [name, text] : {std::pair{"calls", kProgram}, {"loop", kLoop}, {"vars", kVars},
                                   {"frames", kFrames}, {"render", kRender}}) {
    // A fresh string for each program, so a message from one cannot show up under the next.
    std::string error;
    std::vector<u8> image = VmAsm_Build(text, &error);
    // A program that does not assemble is reported by name and its seed is still added, with no
    // bytes; the programs after it are built all the same.
    if (image.empty()) std::fprintf(stderr, "fuzzseeds: vm_image %s: %s\n", name, error.c_str());
    seeds.push_back({name, image});
  }
  return seeds;
}
