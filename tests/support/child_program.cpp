/*
 * Forks a child, sends its output to a file and follows it through waitpid. status stays -1 until
 * a waitpid call has collected the child; Terminate, Wait and the destructor check it so that they
 * neither signal nor wait for a child already collected.
 */
#include "tests/support/child_program.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Exit code 3 gives 3, and an end by SIGKILL (9) gives 137.
int Decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// SDL turns SIGTERM into a quit once it has caught the signal.
bool CatchesTerm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // SigCgt is a hexadecimal mask with signal n at bit n - 1, so SIGTERM (15) is bit 14 and a mask
  // of 4000 answers true.
  while (std::getline(in, line))
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

}  // namespace

ChildProgram::ChildProgram(const std::string& exe, const std::string& startDir, const std::string& runtimeDir,
                           std::vector<std::string> env, std::vector<std::string> args) {
  errPath = startDir + "/stderr.txt";
  pid = fork();
  // The parent leaves here. Everything below runs in the child and has to end in execv or _exit,
  // or the child would go on running the test's own code.
  if (pid != 0) return;
  if (chdir(startDir.c_str()) != 0) _exit(126);
  int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    // Both streams share one file offset, so neither overwrites the other's text.
    dup2(fd, 2);
    dup2(fd, 1);
    close(fd);
  }
  setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  for (const std::string& e : env) {
    size_t eq = e.find('=');
    if (eq == std::string::npos) unsetenv(e.c_str());
    else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  _exit(127);
}

ChildProgram::~ChildProgram() {
  if (pid > 0 && status < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

bool ChildProgram::WaitReady() {
  // 1200 tries 50 ms apart make about a minute; after that the answer is false with the child
  // still running.
  for (int i = 0; i < 1200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    if (CatchesTerm(pid)) {
      // The handler goes in with the video start; give the window and the
      // renderer time to come up so that the quit arrives in the main loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int ChildProgram::Terminate() {
  // Once collected, the pid may belong to another process, so it must not be signalled.
  if (status < 0) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  return Decode(status);
}

int ChildProgram::Wait() {
  if (status < 0) waitpid(pid, &status, 0);
  return Decode(status);
}

std::string ChildProgram::Stderr() const {
  std::ifstream in(errPath);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
