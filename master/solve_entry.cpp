#include "master/solve_entry.h"

#include <iostream>

namespace morvane {

SolveResult solveModel(model::Model& /*model*/, Parameters& /*parameters*/) {
  std::cout << "The model was read and checked, but solving is not available in this build yet."
            << std::endl;
  return SolveResult{};
}

bool runServer(Parameters& /*parameters*/) {
  std::cerr << "The client protocol server is not available in this build yet." << std::endl;
  return false;
}

}  // namespace morvane
