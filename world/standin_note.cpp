// Stand-in scaffolding: the call log the stand-ins of level start write to.
#include "world/standin_note.h"

std::vector<std::string>* gStandinTrace = nullptr;

void Standin_Note(const char* name) {
  if (gStandinTrace) gStandinTrace->push_back(name);
}
