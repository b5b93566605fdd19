#pragma once
#ifndef CORVALA_BINARY
#error "Define CORVALA_BINARY (the path of the built program), as tests/CMakeLists.txt does."
#endif
// build/corvala run for one test, as a server or with other arguments (--model /dev/stdin reads
// the document from the test): standard input through a pipe the test writes, standard output
// into a file of the test's scratch directory (or through a pipe the test reads and may close,
// non-blocking on the server's side if asked, or closed from the start, or a pseudo-terminal the
// test reads as it reads a pipe), standard error into a file. SIGPIPE is ignored by the test
// process, so writing to a server that has ended fails instead of ending the test; the server
// gets the default action back unless the test asks it to inherit the ignored one.
//
// The test waits on what the server does, read from /proc: its thread count, its main thread
// blocked reading a pipe, a thread waiting for room in its standard output, the CPU time and the
// memory it uses.
#include "base/json.h"  // before anything that includes RapidJSON

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/scratch_dir.h"

extern char** environ;

namespace morvane::testing {

// The lines of a text, without their line feeds.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ServerProcess {
public:
  struct Options {
    std::vector<std::string> args;
    bool pipeOutput = false;     // standard output through a pipe (readLine, closeOutput)
    bool inheritSigpipe = false;  // the server keeps SIGPIPE ignored, as the test has it
    // With pipeOutput: the pipe's capacity when not 0 (at least a page); a small pipe keeps the
    // server's writer waiting on the test, which then decides when the output moves on.
    int outputPipeBytes = 0;
    bool closedOutput = false;  // standard output closed, as `>&-` leaves it
    // With pipeOutput: O_NONBLOCK on the server's end, as some supervisors leave it.
    bool nonBlockingOutput = false;
    // O_NONBLOCK on the test's end of the input: `sendSome` writes what the pipe takes.
    bool nonBlockingInput = false;
    // NAME=value entries set in the server's environment, over the test's own.
    std::vector<std::string> environment = {};
    // Standard output on a pseudo-terminal that the test opens, in the mode a terminal starts in
    // (its output processed: a line feed goes out as "\r\n"), read as a piped one, the carriage
    // returns taken out. A terminal whose reader stops reading reports room while it takes less
    // than a line, and a write then waits in the kernel until the reader is back.
    bool terminalOutput = false;
  };

  ServerProcess(const ScratchDir& dir, const Options& options)
      : outPath_(dir.file("out.txt")), errPath_(dir.file("err.txt")) {
    std::signal(SIGPIPE, SIG_IGN);
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (options.pipeOutput && pipe2(out, O_CLOEXEC) != 0) return;
    if (options.terminalOutput && !openTerminal()) return;
    if (options.outputPipeBytes > 0) fcntl(out[0], F_SETPIPE_SZ, options.outputPipeBytes);
    if (options.nonBlockingOutput) fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    if (options.nonBlockingInput) fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (options.pipeOutput) {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else if (options.terminalOutput) {
      posix_spawn_file_actions_adddup2(&actions, terminalSide_, 1);
    } else if (options.closedOutput) {
      posix_spawn_file_actions_addclose(&actions, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (!options.inheritSigpipe) {
      sigset_t defaults;
      sigemptyset(&defaults);
      sigaddset(&defaults, SIGPIPE);
      posix_spawnattr_setsigdefault(&attributes, &defaults);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    std::vector<std::string> all{CORVALA_BINARY};
    all.insert(all.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const std::string& set : options.environment) {
        replaced = replaced || set.substr(0, set.find('=') + 1) == name;
      }
      if (!replaced) variables.push_back(entry);
    }
    variables.insert(variables.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, CORVALA_BINARY, &actions, &attributes, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    input_ = in[1];
    if (options.pipeOutput) {
      ::close(out[1]);
      output_ = out[0];
    }
  }

  ~ServerProcess() {
    endInput();
    closeOutput();
    if (terminalSide_ >= 0) ::close(terminalSide_);
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // False once the server no longer reads its input.
  bool send(const std::string& text) { return sendCounted(text) == text.size(); }
  // Writes `text` as `send` does: the bytes written, fewer once the server no longer reads.
  size_t sendCounted(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    return done;
  }
  // The bytes written to the input that the server has not read: they stay in the pipe after it
  // has ended, while the input is open.
  size_t unreadInputBytes() const {
    int bytes = 0;
    return input_ >= 0 && ::ioctl(input_, FIONREAD, &bytes) == 0 ? size_t(bytes) : 0;
  }
  // With nonBlockingInput: one write of `text`, as much as the pipe takes now; 0 when it is full
  // or the server no longer reads.
  size_t sendSome(const std::string& text) {
    const ssize_t n = ::write(input_, text.data(), text.size());
    return n > 0 ? size_t(n) : 0;
  }
  // Waits until the input pipe has room for a write; false after `limit`.
  bool waitForInputRoom(std::chrono::milliseconds limit) {
    pollfd watched{input_, POLLOUT, 0};
    return ::poll(&watched, 1, int(limit.count())) == 1 && (watched.revents & POLLOUT) != 0;
  }
  void endInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // The next line of a piped standard output, without its line feed; "" at its end.
  std::string readLine() {
    std::string line;
    char c;
    while (::read(output_, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  // Reads a piped standard output up to and including the next `marker`, or to its end.
  std::string readThrough(const std::string& marker) {
    std::string text;
    char c;
    while ((text.size() < marker.size() ||
            text.compare(text.size() - marker.size(), marker.size(), marker) != 0) &&
           ::read(output_, &c, 1) == 1) {
      text += c;
    }
    return text;
  }
  // At most `bytes` of a piped standard output, as one read returns them; "" at its end.
  std::string readSome(size_t bytes) {
    std::string text(bytes, '\0');
    const ssize_t n = ::read(output_, text.data(), bytes);
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
  }
  // A slow reader of a piped standard output, to its end: 1 KiB each time the server waits for
  // room in the pipe (see `waitForFullOutput`), the rest once it no longer does. `waits` counts
  // those times.
  std::string readSlowly(int& waits) {
    std::string text;
    for (waits = 0; waitForFullOutput(); ++waits) text += readSome(1024);
    return text + readAll();
  }
  // The rest of a piped standard output, to its end. A terminal stays open (the test holds its
  // program's side too): its output ends once the server has ended and nothing is left to read.
  std::string readAll() {
    std::string text;
    char buffer[4096];
    for (;;) {
      if (terminalSide_ >= 0) {
        pollfd readable{output_, POLLIN, 0};
        if (::poll(&readable, 1, 100) == 0) {
          if (ended()) break;
          continue;
        }
      }
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, size_t(n));
    }
    if (terminalSide_ >= 0) std::erase(text, '\r');
    return text;
  }
  bool interrupt() { return pid_ > 0 && kill(pid_, SIGINT) == 0; }
  // Waits until the server runs at most `count` threads; false when that has not happened within
  // `limit` (a hung server) or the server has ended.
  bool waitForThreads(int count, std::chrono::seconds limit = std::chrono::seconds(120)) {
    return waitForState(limit, [&] {
      const int threads = threadCount();
      return threads >= 0 && threads <= count;
    });
  }
  // Waits until the server has used `more` processor time (all its threads, user and system)
  // beyond what it had used at the call: a point well inside a long computation, whatever the
  // machine's load. False when the server has ended first, or after `limit`.
  bool waitForCpuTime(std::chrono::milliseconds more,
                      std::chrono::seconds limit = std::chrono::seconds(120)) {
    const double target = cpuSeconds() + double(more.count()) / 1000;
    return waitForState(limit, [&] { return cpuSeconds() >= target; });
  }
  // The server's threads now (a sanitizer may add its own); -1 once it has ended.
  int threadCount() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
  }
  void closeOutput() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
  }

  // The exit status (128 + the signal for a killed server); the server is killed, and -1
  // returned, when it has not ended after `limit`: a hung server, not a slow one (a sanitized
  // build on a loaded machine can take tens of seconds to start and solve a small model).
  int wait(std::chrono::seconds limit = std::chrono::seconds(300)) {
    if (pid_ <= 0) return status_;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ended()) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status_;
  }
  // After `wait`: a signal ended the server (an `_exit(130)` is no signal, though its status is
  // the same 128 + SIGINT).
  bool endedBySignal() const { return signalled_; }

  // Waits until the server's main thread is blocked reading a pipe (its handshake, its command,
  // a document from /dev/stdin); false when the server has ended first, or after `limit`.
  bool waitForBlockedRead(std::chrono::seconds limit = std::chrono::seconds(120)) {
    return waitForState(limit, [this] {
      const std::vector<long> call = syscallOf(std::to_string(pid_));
      if (call.size() < 2 || call[0] != 0) return false;  // read(2)
      char target[64] = {};
      const std::string fd = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(call[1]);
      return readlink(fd.c_str(), target, sizeof target - 1) > 0 &&
             std::string(target).rfind("pipe:", 0) == 0;
    });
  }
  // Waits until a thread of the server waits for room in its standard output (a poll of
  // descriptor 1 for POLLOUT, or a write of it that blocks: a full pipe that stays open); false
  // when the server has ended first, or after `limit`.
  bool waitForFullOutput(std::chrono::seconds limit = std::chrono::seconds(120)) {
    return waitForState(limit, [this] {
      const std::string proc = "/proc/" + std::to_string(pid_);
      const int mem = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
      if (mem < 0) return false;
      bool waiting = false;
      for (const std::string& tid : taskIds()) {
        const std::vector<long> call = syscallOf(std::to_string(pid_) + "/task/" + tid);
        waiting = waiting || (call.size() >= 2 && call[0] == 1 && call[1] == 1);  // write(2)
        if (call.size() < 3 || (call[0] != 7 && call[0] != 271) || call[2] != 1) continue;
        pollfd watched{};  // poll(2) or ppoll(2) of one descriptor: read it from the server
        waiting = waiting || (pread(mem, &watched, sizeof watched, off_t(call[1])) ==
                                  ssize_t(sizeof watched) &&
                              watched.fd == 1 && (watched.events & POLLOUT) != 0);
      }
      ::close(mem);
      return waiting;
    });
  }

  // The CPU time the server has used so far, all its threads (ended ones too), in seconds, from
  // /proc/<pid>/stat; -1 once it has ended.
  double cpuSeconds() const {
    const std::string fields = statFields();
    if (fields.empty() || fields[0] == 'Z') return -1;
    std::istringstream in(fields);
    std::string field;
    long ticks = 0;
    // The state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && in >> field; ++i) {
      if (i >= 14) ticks += std::stol(field);
    }
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
  }

  // The server's resident memory now (VmRSS) and at its peak so far (VmHWM), in bytes, from
  // /proc/<pid>/status; -1 once it has ended.
  long residentBytes() const { return statusBytes("VmRSS:"); }
  long peakResidentBytes() const { return statusBytes("VmHWM:"); }
  // After `wait`: the server's peak resident memory over its whole run, in bytes (the kernel's
  // account of the ended process); -1 when it was killed by `wait`.
  long peakResidentBytesAtEnd() const { return peakAtEnd_; }

  std::string output() const { return slurp(outPath_); }
  std::string errors() const { return slurp(errPath_); }

private:
  long statusBytes(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size())) * 1024;  // kB
    }
    return -1;
  }
  // Whether the server has ended; its status is then kept.
  bool ended() {
    int status = 0;
    if (status_ >= 0 || pid_ <= 0) return true;
    rusage usage{};
    if (wait4(pid_, &status, WNOHANG, &usage) != pid_) return false;
    peakAtEnd_ = long(usage.ru_maxrss) * 1024;  // kB
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    signalled_ = WIFSIGNALED(status);
    return true;
  }
  // A pseudo-terminal: the test reads its side (`output_`), the server gets the other.
  bool openTerminal() {
    output_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (output_ < 0 || grantpt(output_) != 0 || unlockpt(output_) != 0) return false;
    char name[128];
    if (ptsname_r(output_, name, sizeof name) != 0) return false;
    terminalSide_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return terminalSide_ >= 0;
  }
  // The system call a thread is blocked in, and its first arguments, from /proc/<path>/syscall;
  // empty while the thread runs.
  static std::vector<long> syscallOf(const std::string& path) {
    std::ifstream in("/proc/" + path + "/syscall");
    std::vector<long> call;
    std::string word;
    for (int i = 0; i < 4 && in >> word; ++i) {
      if (word == "running") break;
      call.push_back(std::stol(word, nullptr, 0));
    }
    return call;
  }
  std::vector<std::string> taskIds() const {
    std::vector<std::string> ids;
    if (DIR* dir = opendir(("/proc/" + std::to_string(pid_) + "/task").c_str())) {
      while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ids.push_back(entry->d_name);
      }
      closedir(dir);
    }
    return ids;
  }
  // /proc/<pid>/stat from its third field (the state) on; empty once the server is gone. The
  // name before it, in parentheses, may hold anything, so the fields start after its last ") ".
  std::string statFields() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return "";
    const size_t name = line.rfind(") ");
    return name == std::string::npos ? "" : line.substr(name + 2);
  }
  // Polls `reached` until it holds (true) or the server ends or `limit` passes (false).
  template <class Reached>
  bool waitForState(std::chrono::seconds limit, Reached reached) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const std::string fields = statFields();
      if (fields.empty() || fields[0] == 'Z') return false;
      if (reached()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::string outPath_;
  std::string errPath_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int terminalSide_ = -1;  // the server's side of a terminal output, held open by the test
  int status_ = -1;
  bool signalled_ = false;
  long peakAtEnd_ = -1;
};

struct ServerOutcome {
  std::vector<std::string> lines;  // standard output
  std::string errors;
  int status = -1;
};

// The server fed `input` whole, then end of input.
inline ServerOutcome serve(const ScratchDir& dir, const std::string& input,
                           const std::vector<std::string>& args = {}) {
  ServerProcess server(dir, {args});
  ServerOutcome outcome;
  if (!server.started()) return outcome;
  server.send(input);
  server.endInput();
  outcome.status = server.wait();
  outcome.lines = linesOf(server.output());
  outcome.errors = server.errors();
  return outcome;
}

}  // namespace morvane::testing
