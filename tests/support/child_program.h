// Runs the built quorlane as a child process the way a player starts it: in
// its own start directory, headless, with its own lock directory, stderr
// kept in a file of the start directory.
#pragma once
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct ChildProgram {
  // env: extra NAME=VALUE entries (a value-less "NAME" removes it); args:
  // the command line's words.
  ChildProgram(const std::string& exe, const std::string& startDir, const std::string& runtimeDir,
               std::vector<std::string> env = {}, std::vector<std::string> args = {});
  ~ChildProgram();

  // Waits until the child has installed its quit handling (so SIGTERM becomes
  // a quit) or has ended. False when it ended first.
  bool WaitReady();
  // SIGTERM, then the exit code (or 128 + signal).
  int Terminate();
  // The exit code (or 128 + signal) once it ends by itself.
  int Wait();
  std::string Stderr() const;

  pid_t pid = -1;
  int status = -1;
  std::string errPath;
};
