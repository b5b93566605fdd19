#include "model/presolve/transformer.h"

#include <sstream>
#include <string>

#include "base/reporter.h"
#include "model/writer/model_writer.h"
#include "params/parameters.h"

namespace morvane::model {

void Transformer::reportError(AstNode* node, std::string_view message) {
  error_ = true;
  if (node == nullptr) {
    context_->reporter_->error(message);
    return;
  }
  std::ostringstream text;
  text << message << "\n   ";
  printExpression(text, node);
  context_->reporter_->error(text.str());
}

void Transformer::warning(std::string_view message) {
  if (context_->parameters_->warningLevel != 0) context_->reporter_->warning(message);
}

}  // namespace morvane::model
