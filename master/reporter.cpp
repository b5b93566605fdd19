#include "master/reporter.h"

#include <iostream>

namespace morvane {

void StandardReporter::log(std::string_view text) {
  std::cout << text;
  std::cout.flush();
}

}  // namespace morvane
