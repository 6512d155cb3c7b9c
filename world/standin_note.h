// Stand-in scaffolding: the stand-ins of services that level start calls note
// their names here while a test watches, so that the call order can be
// checked. Goes away with the last stand-in.
#pragma once
#include <string>
#include <vector>

extern std::vector<std::string>* gStandinTrace;
void Standin_Note(const char* name);
