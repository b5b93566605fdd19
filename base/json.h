#pragma once
// The one way into RapidJSON for this program: every file that reads or writes JSON includes this
// header instead of RapidJSON's own. A document comes from a client or a file and a wrong-typed
// value that slips past our checks must not turn into a read of the wrong union member. RapidJSON
// guards its accessors with RAPIDJSON_ASSERT, which is a plain assert (compiled out in Release);
// here it throws an MrvException instead, in every build. This is a last guard: the readers test
// types themselves and give precise messages.
//
// The macro has to be the same in every translation unit (RapidJSON's inline functions would
// otherwise differ between them), hence the check that RapidJSON was not included before.
#if defined(RAPIDJSON_RAPIDJSON_H_) && !defined(MORVANE_JSON_ASSERT_DEFINED)
#error "Include base/json.h instead of RapidJSON headers, and before any of them."
#endif

#include "base/mrv_exception.h"

namespace morvane::json_detail {
// The MrvException of a failed RapidJSON precondition. Its own type lets a test tell the last
// guard from a reader's own message, whatever text the document put into that message.
class JsonCheckFailure : public MrvException {
public:
  using MrvException::MrvException;
};

// Throws the JsonCheckFailure of a failed RapidJSON precondition.
[[noreturn]] void throwJsonAssertion(const char* condition);
}  // namespace morvane::json_detail

#define MORVANE_JSON_ASSERT_DEFINED 1
#define RAPIDJSON_ASSERT(x) \
  ((x) ? static_cast<void>(0) : ::morvane::json_detail::throwJsonAssertion(#x))

#include <rapidjson/document.h>
#include <rapidjson/istreamwrapper.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
