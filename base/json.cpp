#include "base/json.h"

#include <string>

namespace morvane::json_detail {

void throwJsonAssertion(const char* condition) {
  throw JsonCheckFailure(std::string("JSON format error: unexpected JSON value (failed check: ") +
                     condition + ").");
}

}  // namespace morvane::json_detail
