// Seeds of the effect targets: .PFF files of the fixture builder and of the
// demo, and snapshot effect blocks of one live flame (its prototype, a root
// with two particles, one of them an emitter, and a free node) beside a
// paused instance fastened to the heroine.
#include "actors/effect.h"
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/demo_data.h"
#include "tests/fixtures/pff_writer.h"

#include <cstring>

FUZZ_SEEDS(pff) {
  PffFile bounded = Fixture_PffSimple();
  bounded.withBounds = true;
  PffFile nested = Fixture_PffSimple(4);
  // The list is replaced whole, so the flags below must be set after it: they change the second
  // emitter and leave the other two definitions as built.
  nested.defs = {Fixture_PffEmitter(1, 4), Fixture_PffEmitter(2, 3), Fixture_PffParticle()};
  nested.defs[1].particleFlags = kParticleRibbon | kParticleLocal | kParticleInOwnerPlane;
  nested.textures[0].flags = 0x2000000 | (8u << 16);
  nested.textures[0].cellLayout = 0x0202;
  std::vector<FuzzSeed> seeds = {{"simple", Fixture_PffImage(Fixture_PffSimple())},
                                 {"bounded", Fixture_PffImage(bounded)},
                                 {"nested", Fixture_PffImage(nested)}};
  // The filter lets through just two names, which is why the first letter is enough to choose the
  // label below. Another name added here would also be labelled a ripple.
  for (const DemoEffect& e : DemoData_Effects())
    if (std::strcmp(e.name, "FLAME") == 0 || std::strcmp(e.name, "SSTAND_W") == 0)
      seeds.push_back({std::string("demo-") + (e.name[0] == 'F' ? "flame" : "ripple"), e.image});
  return seeds;
}

namespace {

// The size is that of the whole block in bytes, not of one record. An empty block is a count and a
// size of zero with no bytes after them.
void Block(ByteWriter* w, u32 count, const void* bytes, u32 size) {
  w->U32(count);
  w->U32(size);
  w->Bytes(bytes, size);
}

// Links are node indices and 0 is a real node, so the zeroed links have to become -1 to mean none.
EffectNode Node(i32 self, i32 def) {
  EffectNode n{};
  n.prevSibling = n.nextSibling = n.parent = n.firstChild = n.chainPrev = n.chainNext = -1;
  n.self = self;
  n.def = def;
  n.life = 1000;
  return n;
}

}  // namespace

FUZZ_SEEDS(effect_snapshot) {
  // The array holds both names with their terminators, 6 + 5 = 11 bytes, which sizeof counts and
  // strlen would not. A second name starting with a digit from 0 to 7 would be swallowed by the \0
  // escape.
  const char names[] = "FLAME\0AURA";
  EffectTemplate t{};
  std::strcpy(t.name, "FLAME");
  t.nodeCount = 1;
  t.bounds[3] = t.bounds[4] = t.bounds[5] = 100.0f;
  EffectNode nodes[5] = {Node(0, 0), Node(1, 0), Node(2, 1), Node(3, 1), Node(4, -1)};
  // Node 1 is the root. Its child list runs 3, then 2, and its chain runs 1, then 2; each link is
  // set from both ends, and liveChildren must match the two nodes whose parent is 1.
  nodes[1].firstChild = 3;
  nodes[1].liveChildren = 2;
  nodes[1].chainNext = 2;
  nodes[1].state = kNodeRelative;
  nodes[2].parent = 1;
  nodes[2].chainPrev = 1;
  nodes[2].prevSibling = 3;
  nodes[2].firstChild = -1;
  nodes[3].parent = 1;
  nodes[3].nextSibling = 2;
  for (EffectNode& n : nodes) n.state |= kNodeRelative;
  EffectInstance e{};
  std::strcpy(e.name, "FLAME");
  e.rootCount = 1;
  e.roots[0] = 1;
  e.duration = 5000;
  e.callback = kEffectInstanceCallback;
  for (i32 k = 3; k < 6; ++k) e.bounds[k] = 100.0f;
  // Copied once e is complete, so it keeps the name, duration, callback and bounds. Its roots[0]
  // still says 1, but a rootCount of 0 leaves it owning no node.
  EffectInstance paused = e;
  paused.flags = kEffectPaused;
  paused.rootCount = 0;
  std::strcpy(paused.actorName, "MAINACTOR");
  const EffectInstance both[2] = {e, paused};
  ByteWriter w;
  w.I32(4);  // the free node
  Block(&w, 2, names, sizeof names);
  Block(&w, 1, &t, sizeof t);
  Block(&w, 2, both, sizeof both);
  Block(&w, 5, nodes, sizeof nodes);
  // The empty form keeps the same order: -1 for no free node, then four blocks of two zero words
  // each.
  ByteWriter none;
  none.I32(-1);
  for (int i = 0; i < 4; ++i) Block(&none, 0, nullptr, 0);
  return {{"flame", w.bytes}, {"empty", none.bytes}};
}
