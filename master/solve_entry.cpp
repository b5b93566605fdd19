#include "master/solve_entry.h"

#include <iostream>

namespace morvane {

void solveModel(const rapidjson::Document& /*document*/, Parameters& /*parameters*/) {
  std::cout << "The model was read, but solving is not available in this build yet." << std::endl;
}

bool runServer(Parameters& /*parameters*/) {
  std::cerr << "The client protocol server is not available in this build yet." << std::endl;
  return false;
}

}  // namespace morvane
