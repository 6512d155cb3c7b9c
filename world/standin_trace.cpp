#include "world/standin_trace.h"

std::vector<std::string>* gStandinTrace = nullptr;

void Standin_Note(const char* name) {
  if (gStandinTrace) gStandinTrace->push_back(name);
}
