// The program entry: reads the command line (CLI11 knows only --model and --help; every other
// argument goes to the engine-option parser), prints the help, and then either solves the model
// file given with --model or serves the client protocol. Errors found before the solve or the
// server starts are reported on standard error and end the process with status 1.
#include <backward.hpp>
#include <rapidjson/document.h>
#include <rapidjson/istreamwrapper.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "master/solve_entry.h"
#include "params/parameters.h"

namespace {

// Prints a stack trace on fatal signals.
backward::SignalHandling crashHandler;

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

}  // namespace

int main(int argc, char** argv) {
  using morvane::Parameters;

  CLI::App app("corvala");
  app.option_defaults()->always_capture_default();
  std::string modelFile;
  CLI::Option* modelOption =
      app.add_option("--model", modelFile, "Instead of running a server, read model from the given file.");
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

  if (modelOption->count() == 0) return morvane::runServer(parameters) ? 0 : 1;

  std::ifstream file(modelFile);
  if (!file.is_open()) {
    std::cerr << "Cannot open file '" << modelFile << "'." << std::endl;
    return 1;
  }
  rapidjson::Document document;
  rapidjson::IStreamWrapper stream(file);
  document.ParseStream(stream);
  if (document.HasParseError()) {
    std::cerr << "Invalid JSON model." << std::endl;
    return 1;
  }
  morvane::solveModel(document, parameters);
  return 0;
}
