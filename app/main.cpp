// The program entry: reads the command line (CLI11 knows only --model and --help; every other
// argument goes to the engine-option parser), prints the help, and then either solves the model
// file given with --model or serves the client protocol. Errors found before the solve or the
// server starts are reported on standard error and end the process with status 1, and so does a
// solve whose result carries the error flag.
//
// Every exception that leaves the model reader, the solve or the server is reported as
// "Error: " and its text with status 1, never as a crash: an allocation failure or a parameter
// consistency error is an answer the user can act on. An exception of no known type, wherever
// it comes from, is reported as "Error: Unknown error." with status 1.
//
// Output that could not be written is no answer: whatever the mode, a run whose standard output
// failed says so on standard error and ends with status 141 (see `OutputLostStatus`). The
// process holds SIGINT from the start of its run to its exit (Ctrl-C: master/ctrl_c.h).
#include "base/json.h"  // before anything that includes RapidJSON

#include <fcntl.h>
#include <unistd.h>

#include <backward.hpp>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "base/descriptor_output.h"
#include "base/mrv_exception.h"
#include "master/ctrl_c.h"
#include "master/server.h"
#include "master/solve_entry.h"
#include "master/standard_reporter.h"
#include "model/model.h"
#include "model/reader/model_reader.h"
#include "model/reader/solution_reader.h"
#include "params/parameters.h"

namespace {

// Prints a stack trace on fatal signals.
backward::SignalHandling crashHandler;

// The status of a run whose standard output failed: what a shell shows for a process that
// SIGPIPE ended (128 + 13). A script then sees one status for lost output, whether SIGPIPE had
// its default action (which ends the program at its first write to a closed pipe) or was ignored
// (the write fails, and the run stops), and can tell it from an error of the input (1).
constexpr int OutputLostStatus = 141;

// A standard descriptor that the caller closed stays unusable: otherwise the first file or pipe
// the program opens takes its number, and the log is written into it or read from it. Standard
// input gets /dev/null for writing only, so that reading it fails; standard output and error get
// it for reading only, so that writing them fails.
void keepClosedStandardDescriptorsClosed() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Puts the arguments CLI11 left over back into argv behind the program path, in the order given,
// and returns the new count.
int keepRemaining(int argc, char** argv, const std::vector<std::string>& remaining) {
  int kept = 1;
  std::size_t next = 0;
  for (int i = 1; i < argc && next < remaining.size(); ++i) {
    if (remaining[next] == argv[i]) {
      argv[kept++] = argv[i];
      ++next;
    }
  }
  return kept;
}

// Runs `action`; an exception is written as "Error: " and its text (or "Error: Unknown error."
// for one that carries no text), and gives status 1.
template <class Action>
int reportingErrors(Action&& action) {
  try {
    return action();
  } catch (const morvane::MrvException& error) {
    std::cerr << "Error: " << error.message() << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "Error: " << error.what() << std::endl;
  } catch (...) {
    // An exception of no known type (one that derives from nothing) still ends in an answer.
    std::cerr << "Error: Unknown error." << std::endl;
  }
  return 1;
}

}  // namespace

// The whole program but its last guard; main() below catches what nothing else did.
static int run(int argc, char** argv) {
  using morvane::Parameters;

  CLI::App app("corvala");
  app.option_defaults()->always_capture_default();
  std::string modelFile;
  CLI::Option* modelOption = app.add_option(
      "--model", modelFile, "Instead of running a server, read model from the given file.");
  Parameters parameters;
  bool help = false;
  app.set_help_flag("");
  app.add_flag("--help", help, "Print this help message and exit");
  app.allow_extras();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    app.exit(error, std::cout, std::cerr);
    return 1;
  }
  argc = keepRemaining(argc, argv, app.remaining(true));

  if (help) {
    app.exit(CLI::CallForHelp(), std::cout, std::cerr);
    if (morvane::supportsColor(std::cout)) {
      std::cout << "\033[92mEngine options:\033[0m" << std::endl;
    } else {
      std::cout << "Engine options:" << std::endl;
    }
    Parameters::printHelp(std::cout);
    return 1;
  }

  try {
    parameters.parseCommandLine(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
    return 1;
  }

  // Ctrl-C keeps its default action while the input is read, so an idle program ends at once.
  // The run starts when its master takes Ctrl-C (the document or the command read and its model
  // built); from then on a first Ctrl-C stops the run in order, one that comes once the run has
  // returned lets the output finish, and a second ends the process with status 130.
  CtrlCLibrary::holdFromFirstHandler();

  if (modelOption->count() == 0) {
    return reportingErrors([&] { return morvane::runServer(parameters) ? 0 : 1; });
  }

  morvane::model::Model model;
  morvane::model::VariableIds variableIds;
  {
    // The DOM is needed only while the model is read: it goes before the solve starts.
    morvane::JsonFile file(morvane::model::kWarmStartLevels);
    morvane::JsonFileStatus read = morvane::JsonFileStatus::Ok;
    // Parsing reports through its result; only running out of memory throws.
    if (int status = reportingErrors([&] {
          read = file.read(modelFile);
          return 0;
        });
        status != 0) {
      return status;
    }
    if (read == morvane::JsonFileStatus::CannotOpen) {
      std::cerr << "Cannot open file '" << modelFile << "'." << std::endl;
      return 1;
    }
    if (read == morvane::JsonFileStatus::InvalidJson) {
      std::cerr << "Invalid JSON model." << std::endl;
      return 1;
    }
    if (int status = reportingErrors([&] {
          morvane::model::readModel(file.document(), model, parameters, variableIds,
                                    &file.bigIntegers());
          return 0;
        });
        status != 0) {
      return status;
    }
  }
  // A solve that ended in an error (a worker, presolve or the start of the workers failed) has
  // reported it in its log; the status tells a script that no answer came out of it. Limits,
  // Ctrl-C, infeasibility and no solution found are answers: status 0.
  return reportingErrors([&] { return morvane::solveModel(model, parameters).error ? 1 : 0; });
}

int main(int argc, char** argv) {
  keepClosedStandardDescriptorsClosed();
  // Standard output bypasses stdio, so that a non-blocking one waits for a slow reader instead of
  // losing the log.
  morvane::DescriptorOutputBuffer standardOutput(STDOUT_FILENO);
  std::streambuf* const stdioOutput = std::cout.rdbuf(&standardOutput);
  // Whatever escapes the steps above, which report their own errors, is still an answer.
  const int status = reportingErrors([&] { return run(argc, argv); });
  std::cout.flush();
  const bool outputLost = std::cout.fail();
  std::cout.rdbuf(stdioOutput);  // before the buffer goes: the exit flushes std::cout once more
  if (outputLost) {
    std::cerr << "Error: " << morvane::OutputFailedText << std::endl;
    return OutputLostStatus;
  }
  return status;
}
