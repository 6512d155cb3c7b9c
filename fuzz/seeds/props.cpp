// Seeds of the property texts: NUL-separated texts of the two-room level's
// objects in file order (sectors, portal, pillars, door, water, three more
// doors and a ground).
#include "fuzz/seeds/seeds.h"

#include <string>

namespace {

std::vector<u8> Texts(std::initializer_list<std::string> texts) {
  std::vector<u8> out;
  for (const std::string& t : texts) {
    out.insert(out.end(), t.begin(), t.end());
    out.push_back(0);
  }
  return out;
}

}  // namespace

FUZZ_SEEDS(props) {
  return {{"words", Texts({"EXCLUDE:Pillar1 Nobody", "INCLUDETO:Sector1", "", "NOCOLLIDE;TEXTUREPAN:TexNum:0,SpeedX:3",
                           "EXCLUDEFROM:Sector001,Sector002;INVISIBLE", "DOOR", "WATERPARAM",
                           "DOOR:MoveZ:0,SynchWith:Door01,Func:OnDoor", "DOOR:SameAs:Door02,SynchWith:Door02",
                           "DOOR:SameAs:Door00,OpenDist:150,CloseDist:-1,TwoSideOpen", "LANDSCAPE"})},
          {"movers", Texts({"", "", "", "MOVER:MoveX:100,StartOnRun,MoveOnce", "MOVER:Speed:0",
                            "LINKTOACTOR:MAINACTOR;DOOR", "ADDFLARE:LocZ:500", "DOOR:SynchWith:Door01",
                            "DOOR:SynchWith:Door02", "DOOR:SynchWith:Door00", "LANDSCAPE;ADDFLARE:RotYaw:90"})}};
}
