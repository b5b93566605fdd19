#pragma once
// The error that ends a conversion whose model the engine cannot take: a kind without conversion
// ("Conversion not implemented: " and the node), a form the presolved model must not hold
// ("Internal error: ..."). It is never a reason to go on without the constraint: the converter is
// destroyed and the solve ends with the message.
#include <stdexcept>

namespace morvane {

class ConversionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A shape that no expression pattern fits even on variable leaves: a broken invariant of the
// builder. The converter names the model node it was building when it passes it on.
class NoPatternError : public ConversionError {
public:
  using ConversionError::ConversionError;
};

}  // namespace morvane
