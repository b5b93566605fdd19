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
// A program holds SIGINT for its whole life (`holdForProcess`), from before it reads its input
// to its exit. Under the hold the process counts its interrupts as one: the first is handed to
// the handlers, and every later one ends the process at once, whichever handler is the newest.
// A first interrupt that no master takes (it came while the input was read, before any master
// existed) is kept for the next master to register, which takes it as its first Ctrl-C; one that
// comes after the last master has gone is dropped, so the run ends with its own status and its
// output whole.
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
  // Registers the process's own handler, oldest of all and never removed (see above). False
  // when the action cannot be installed; the process then keeps the default action.
  static bool holdForProcess();
  // Whether an interrupt reached the process's handler since the last call; clears it.
  static bool takeUnclaimedInterrupt();
  static bool installSigint();
  static void restoreSigint();
  static void initHandlers();
  static void destroyHandlers();
};
