#pragma once
// The writers of model content as text: one expression for a message, the whole model in the
// text form (the answer to "toText" and the dump file named by MRV_MODEL_DUMP_FILE), and the whole
// model as a program for the client library (the answer to "toJS").
//
// They change nothing a user of the model can observe, but argument lookups shorten forwarding
// links and the topological order marks nodes in passing: no other thread may use the model
// meanwhile. They check no stream state. Once a double has been written the stream keeps
// precision 17. The script writer rethrows the parameters' consistency error with the program
// written up to that point.
#include <iosfwd>

namespace morvane {
struct Parameters;
}

namespace morvane::model {

class Model;
struct AstNode;

// One node in the text form, without a line end; a named node as "name_id = definition".
void printExpression(std::ostream& out, AstNode* node);
// The whole model in the text form, with its warm start.
void writeTextModel(std::ostream& out, Model& model);
// The whole model as a script program for the client library, with its warm start and the
// parameters it is to be solved with.
void writeScriptModel(std::ostream& out, Model& model, const Parameters& parameters);

}  // namespace morvane::model
