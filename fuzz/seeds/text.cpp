// Seeds of the text readers: "setup.cfg" and the command line.
#include "fuzz/seeds/seeds.h"

// The mixed seed changes from CR LF to bare LF partway and ends with a set that has no name and
// one that has no value.
FUZZ_SEEDS(config) {
  return {{"renderer", FuzzSeed_Text("set G_Renderer 1\r\nset G_FullScreen 0\r\nset G_ScreenX 640\r\n"
                                     "set G_ScreenY 480\r\n")},
          {"mixed", FuzzSeed_Text("; comment\r\n\r\nset G_DataPath \"C:\\GAME\\DATA\"\nset Mouse_Sensitivity 1.5\n"
                                  "set VOLUME_SFX 80\nunknown command here\nset\nset G_Quality\n")}};
}

FUZZ_SEEDS(cmdline) {
  return {{"console", FuzzSeed_Text("(show_log=1 log_x=10 log_y=20 buffer_w=120 vm_mem_size=65536) -window")},
          {"file", FuzzSeed_Text("(log_file=vm.log reset_log=1 vm_exe_name=Other.pe0)")},
          {"plain", FuzzSeed_Text("-nosound")}};
}

// Labels are followed by a space or by a dot and tab, and skip from 1 to 3. The odd seed has a
// line without a tab, one with two, empty lines and an unended last line.
FUZZ_SEEDS(spells_lst) {
  return {{"labels", FuzzSeed_Text("Index\tName\tDescription\r\n0 True Sight\tSees what is hidden|for a while\r\n"
                                   "1.\tA\tWakes the stone\r\n3 Prismatic Pulse\tA beam\n")},
          {"odd", FuzzSeed_Text("23 Beyond\tIgnored\n-4 X\tIgnored\n5 Lightning\n6 Sap\tSaps\tmore\n\n\n7 Pyro\tLast")}};
}
