// Runs textoril-convert (TEXTORIL_CONVERT_PATH) as a child process and keeps
// what it printed, so the command-line tests share one way to call it.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef TEXTORIL_CONVERT_PATH
#error "tool_run.h needs TEXTORIL_CONVERT_PATH"
#endif

namespace textoril::test {

struct ToolRun {
  int exitCode = -1;
  std::string out;  // empty when standard output went to ToolPlace::outFd
  std::string err;  // empty unless the run's standard error was captured
};

// Whether the tool's standard error is kept in ToolRun::err or left to go
// where this process's goes (into the test's log).
enum class ToolErr { kCapture, kInherit };

// Where the tool runs: its working folder (empty: this one's) and the
// descriptor its standard output goes to (-1: a pipe read into ToolRun::out).
struct ToolPlace {
  std::string folder;
  int outFd = -1;
};

// Runs the tool with `environment` ("NAME=VALUE" pairs) added to this one's.
inline ToolRun runTool(std::vector<std::string> arguments, const std::vector<std::string>& environment = {},
                       ToolErr errTo = ToolErr::kCapture, const ToolPlace& place = {}) {
  arguments.insert(arguments.begin(), TEXTORIL_CONVERT_PATH);
  const bool capture = errTo == ToolErr::kCapture;
  const bool piped = place.outFd < 0;
  char errName[] = "/tmp/textoril-tool-err-XXXXXX";
  const int errFd = capture ? mkstemp(errName) : -1;
  int pipeEnds[2] = {-1, -1};
  if ((capture && errFd < 0) || (piped && pipe(pipeEnds) != 0)) return {};
  const pid_t child = fork();
  if (child == 0) {
    if (!place.folder.empty() && chdir(place.folder.c_str()) != 0) _exit(126);
    dup2(piped ? pipeEnds[1] : place.outFd, STDOUT_FILENO);
    if (capture) dup2(errFd, STDERR_FILENO);
    if (piped) {
      close(pipeEnds[0]);
      close(pipeEnds[1]);
    }
    for (const std::string& pair : environment) putenv(const_cast<char*>(pair.c_str()));
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ToolRun run;
  if (piped) {
    close(pipeEnds[1]);
    char buffer[65536];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (capture) {
    close(errFd);
    std::ifstream in(errName, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(errName);
  }
  return run;
}

}  // namespace textoril::test
