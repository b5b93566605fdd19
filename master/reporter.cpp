/*
 * Sends log text, warnings and errors to standard output, prefixing and line-ending warnings and
 * errors, and flushes after each.
 */
#include "master/reporter.h"

#include <iostream>

namespace morvane {

void StandardReporter::log(std::string_view text) {
  // Log text is written as given, with no line feed added, unlike warnings and errors.
  std::cout << text;
  std::cout.flush();
}

void StandardReporter::warning(std::string_view text) {
  std::cout << "Warning: " << text << '\n';
  std::cout.flush();
}

void StandardReporter::error(std::string_view text) {
  std::cout << "Error: " << text << '\n';
  std::cout.flush();
}

}  // namespace morvane
