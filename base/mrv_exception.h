#pragma once
// The error of the model document, solution objects and the client protocol. It carries only
// its message text and derives from nothing, so code that catches the standard exceptions does
// not swallow it. Layers that know more context catch it, prepend their part to the same object
// and throw it on, so a message reads from the outermost context inwards.
#include <string>
#include <utility>

namespace morvane {

class MrvException {
public:
  explicit MrvException(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  const char* what() const { return message_.c_str(); }

  // Puts `context` in front of the message.
  void prepend(const std::string& context) { message_.insert(0, context); }

private:
  std::string message_;
};

}  // namespace morvane
