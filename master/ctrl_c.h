#pragma once
// The process-wide Ctrl-C library: the SIGINT action and a list of handlers, newest first. Each
// master registers one handler for its life. While at least one handler is registered SIGINT
// has the library's action; otherwise it has the default action (the process ends).
//
// The signal action does only what is safe in a signal: it writes one byte into a pipe. A
// dispatcher thread, running while handlers are registered, reads the pipe and calls the
// handlers from the newest to the oldest, under the library's mutex, until one returns true; so
// handlers may lock, allocate and sleep. A second interrupt while the same handler is the newest
// ends the process at once from the signal action itself, even while the dispatcher is still
// busy with the first one: `_exit` with status 130 (128 + SIGINT, what a shell reports for an
// interrupted program). Not abort: its SIGABRT would reach the crash handler, whose stack trace
// reads as a crash.
//
// The action restarts the system calls it interrupts: a read of the input or a write of the
// output that an interrupt lands in goes on instead of failing the stream.
//
// A program that runs a solve or a command holds SIGINT from the moment its run starts to its exit
// (`holdFromFirstHandler`). Until the first handler is registered (the master of the run takes
// its Ctrl-C), SIGINT keeps its default action: an idle program, still reading its input, ends at
// once. The first registration also registers the process's own handler, the oldest of all and
// never removed, so that the action stays in place once the master has gone. Under the hold the
// process counts its interrupts as one: the first is handed to the handlers, and every later one
// ends the process at once, whichever handler is the newest. An interrupt that only the
// process's handler takes (it came after the master had gone) is dropped, so the run ends with
// its own status and its output whole.
//
// Ids start at 1 and are never reused over the process's life; 0 means failure.
#include <cstdint>
#include <functional>

class CtrlCLibrary {
public:
  enum CtrlSignal : int { CtrlC = 0 };
  using Handler = std::function<bool(CtrlSignal)>;

  // Registers at the front; the first registration installs the SIGINT action. 0 on failure
  // (the action cannot be installed, no memory, no thread).
  static int32_t setCtrlCHandler(Handler handler);
  // Removes a registered handler; removing the last one restores the default SIGINT action.
  static void resetCtrlCHandler(int32_t id);
  // The SIGINT action.
  static void sigintHandler(int signalNumber);
  // Ends the process at once with status 130; safe inside a signal action.
  [[noreturn]] static void endProcessInterrupted();
  // Calls the handlers with `kind` on the calling thread; true when one returned true.
  static bool dispatchSignal(CtrlSignal kind);
  // Blocks SIGINT in the calling thread for its life. For threads that wait in a read or a write
  // of a standard stream: an interrupt arriving there would cut the call short, and stdio takes
  // that for a failed stream. The process still gets every interrupt through its other threads
  // (the main thread never blocks it).
  static void blockInThisThread();
  // From the next registration on, the process holds SIGINT to its exit (see above). Call it
  // before any handler is registered.
  static void holdFromFirstHandler();
  static bool installSigint();
  static void restoreSigint();
  static void initHandlers();
  static void destroyHandlers();
};
