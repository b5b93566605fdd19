/*
 * Turns a model into text, either the text form or a script program for the client library, by
 * driving one ModelPrinter over the output stream. The declarations pass walks the model's
 * topological order, so arguments come before their users. Nodes chosen by isDeclared get a line
 * of their own, roots get a root line, and every other node is printed inline inside its users.
 * The warm-start pass then visits every node again and writes a value line for each variable the
 * solution holds a slot for. writeScriptModel wraps both passes in a function and adds the
 * parameters through the same printer, whose text or script mode decides every spelling.
 */
#include "model/writer/model_writer.h"

#include <cmath>
#include <ostream>

#include "model/model.h"
#include "model/solution.h"
#include "model/writer/model_printer.h"

namespace morvane::model {

namespace {

// A root is a node carrying RootFlag, or the objective. Roots are written as statements of their
// own even when no other node uses them.
bool isRoot(const AstNode* node) {
  return node->hasFlag(AstNode::RootFlag) || node->type == AstType::Objective;
}

// Exactly the nodes the printer writes as references, plus the nodes nothing uses, so every
// reference names a node declared before it (the topological order puts arguments first).
bool isDeclared(const AstNode* node) {
  const AstKind kind = node->kind;
  // Named nodes and every kind of variable are always declared, so a reference to one is valid
  // anywhere after its line.
  if (node->model->nodeName(node) != nullptr || kind == AstKind::BoolVar ||
      kind == AstKind::IntVar || kind == AstKind::IntervalVar) {
    return true;
  }
  // An unused non-root would otherwise appear nowhere in the output. Declaring it keeps it, and
  // printDeclarations then marks its line as unused.
  if (node->useCount == 0 && !isRoot(node)) return true;
  // A node used more than once is written once and referenced afterwards. Constants are exempt and
  // are repeated inline, and so are nodes with NoSharedSlotFlag unless UnlinkedArgsFlag is also
  // set. For example, an IntConst used three times is printed at each use, while a non-constant
  // node used twice without NoSharedSlotFlag gets its own line.
  return node->useCount > 1 && kind != AstKind::BoolConst && kind != AstKind::IntConst &&
         kind != AstKind::FloatConst &&
         (!node->hasFlag(AstNode::NoSharedSlotFlag) || node->hasFlag(AstNode::UnlinkedArgsFlag));
}

// The warm start holds values for numbered variables only; an auxiliary variable, or a number
// the solution has no slot for, has no value to write.
bool hasIntValue(const Solution& solution, int32_t varIndex) {
  // The sign test comes first, so the cast to unsigned only ever sees non-negative indices.
  return varIndex >= 0 && static_cast<uint32_t>(varIndex) < solution.nbIntVars();
}
bool hasIntervalValue(const Solution& solution, int32_t varIndex) {
  return varIndex >= 0 && static_cast<uint32_t>(varIndex) < solution.nbIntervalVars();
}

}  // namespace

void ModelPrinter::printRootLine(AstNode* node, bool declared) {
  // Only script mode wraps roots, and only boolean ones, in a constraint call. Any other root,
  // such as the objective, is written as a bare statement ending in ";".
  const bool wrap = isScript() && (node->type == AstType::BoolExpr || node->type == AstType::Bool);
  if (isScript()) stream_ << "  ";
  if (wrap) stream_ << "m.constraint(";
  // A declared root already has its definition on the line just written, so its root line repeats
  // only the reference.
  if (declared) {
    printReference(node);
  } else {
    print(node);
  }
  if (wrap) stream_ << ')';
  stream_ << ";\n";
}

void ModelPrinter::printDeclarations(Model& model) {
  // In text mode the model name goes into a comment line rather than a statement. In script mode
  // it becomes a setName call with the name between double quotes.
  if (const std::string* name = model.name(); name != nullptr) {
    if (isScript()) {
      stream_ << "  m.setName(\"";
      printUserName(*name, "");
      stream_ << "\");\n";
    } else {
      stream_ << "// Model name: ";
      printUserName(*name, "");
      stream_ << '\n';
    }
  }
  // One pass is enough because each argument precedes its users in this order, so every reference
  // written by print() names a node whose line is already out.
  for (AstNode* node : model.topologicalOrder()) {
    const bool root = isRoot(node);
    // A declared node gets a definition line, followed by its root line when it is a root. An
    // undeclared root is printed in full on its root line. An undeclared non-root writes nothing
    // here and appears only inline inside its users.
    if (isDeclared(node)) {
      if (isScript()) stream_ << "  let ";
      printReference(node);
      stream_ << " = ";
      print(node);
      // A declared root is used by its root line, written next.
      stream_ << (node->useCount != 0 || root ? ";\n" : "; // UNUSED\n");
      if (root) printRootLine(node, true);
    } else if (root) {
      printRootLine(node, false);
    }
  }
}

void ModelPrinter::printStartingSolution(const Model& model) {
  const Solution* solution = model.warmStart();
  // Without a warm start nothing is written. Both whole-model writers also test this before
  // opening the block around these lines.
  if (solution == nullptr) return;
  // The objective levels appear only in script mode; the text form writes variable values alone.
  // For example, levels 12 and NaN give "warmStart.setObjective([12, null]);", while the single
  // level 12 gives "warmStart.setObjective(12);".
  if (isScript()) {
    const ObjectiveValue& objective = solution->objectiveValue();
    if (objective.count() > 0) {
      stream_ << "  warmStart.setObjective(";
      if (objective.count() > 1) stream_ << '[';
      for (uint32_t i = 0; i < objective.count(); ++i) {
        if (i > 0) stream_ << ", ";
        const double level = objective.level(i);
        if (std::isnan(level)) {
          stream_ << "null";
        } else {
          stream_ << level;
        }
      }
      if (objective.count() > 1) stream_ << ']';
      stream_ << ");\n";
    }
  }
  // This visits every stored node rather than the topological order, so value lines follow node
  // storage order. Empty slots are skipped.
  for (AstNode* node : model.nodes()) {
    if (node == nullptr) continue;
    switch (node->kind) {
      case AstKind::IntVar:
      case AstKind::BoolVar: {
        const int32_t index = node->as<AstVarNode>()->varIndex;
        if (!hasIntValue(*solution, index)) break;
        const int32_t value = solution->intValue(static_cast<uint32_t>(index));
        const bool isBool = node->kind == AstKind::BoolVar;
        if (isScript()) {
          stream_ << "  warmStart.";
          // Solution::AbsentIntValue marks an absent variable. Script mode writes it as a
          // setAbsent call, the text form as "absent".
          if (value == Solution::AbsentIntValue) {
            stream_ << "setAbsent(";
            printReference(node);
          } else {
            stream_ << "setValue(";
            printReference(node);
            stream_ << ", ";
            // Any nonzero value of a boolean variable counts as true. It is written as true or
            // false in script mode and as 1 or 0 in the text form.
            if (isBool) {
              stream_ << (value != 0 ? "true" : "false");
            } else {
              stream_ << value;
            }
          }
          stream_ << ");\n";
        } else {
          stream_ << "  ";
          printReference(node);
          stream_ << " = ";
          if (value == Solution::AbsentIntValue) {
            stream_ << "absent";
          } else {
            stream_ << (isBool ? (value != 0 ? 1 : 0) : value);
          }
          stream_ << ";\n";
        }
        break;
      }
      case AstKind::IntervalVar: {
        const int32_t index = node->as<AstIntervalVar>()->varIndex;
        if (!hasIntervalValue(*solution, index)) break;
        const int32_t start = solution->intervalStart(static_cast<uint32_t>(index));
        const int32_t end = solution->intervalEnd(static_cast<uint32_t>(index));
        if (isScript()) {
          stream_ << "  warmStart.";
          // An interval whose stored start exceeds its end is absent. Otherwise, start 3 and end 8
          // are written as ", 3, 8)" in script mode and as "(start=3, end=8)" in the text form.
          if (start > end) {
            stream_ << "setAbsent(";
            printReference(node);
          } else {
            stream_ << "setValue(";
            printReference(node);
            stream_ << ", " << start << ", " << end;
          }
          stream_ << ");\n";
        } else {
          stream_ << "  ";
          printReference(node);
          stream_ << " = ";
          if (start > end) {
            stream_ << "absent";
          } else {
            stream_ << "(start=" << start << ", end=" << end << ')';
          }
          stream_ << ";\n";
        }
        break;
      }
      default:
        break;
    }
  }
}

void printExpression(std::ostream& out, AstNode* node) {
  ModelPrinter printer(out, PrintMode::Text);
  // Only a named node gets the "reference = " prefix; an unnamed node prints its definition alone.
  if (node->model->nodeName(node) != nullptr) {
    printer.printReference(node);
    out << " = ";
  }
  printer.print(node);
}

void writeTextModel(std::ostream& out, Model& model) {
  ModelPrinter printer(out, PrintMode::Text);
  printer.printDeclarations(model);
  // The startingPoint braces are written here, so printStartingSolution only writes the lines
  // inside them.
  if (model.warmStart() != nullptr) {
    out << "\nstartingPoint {\n";
    printer.printStartingSolution(model);
    out << "}\n";
  }
}

void writeScriptModel(std::ostream& out, Model& model, const Parameters& parameters) {
  ModelPrinter printer(out, PrintMode::Script);
  out << "import * as Zy from '@brimwell/corvala';\n\n"
      << "function defineProblem() {\n"
      << "  let m = new Zy.Model();\n\n";
  printer.printDeclarations(model);
  // With a warm start, the parameters are built inside defineProblem at two-space indent and
  // returned together with the model and the warm start; the top-level parameters object is then
  // declared empty. Without one, the function returns the model alone and the parameters are
  // written at top level with no indent.
  if (model.warmStart() != nullptr) {
    out << "\n  let warmStart = new Zy.Solution;\n";
    printer.printStartingSolution(model);
    out << '\n';
    printer.writeParameters(parameters, "  ");
    out << "\n  return {model: m, warmStart: warmStart, parameters: parameters};\n"
        << "}\n\n"
        << "let parameters = {};\n";
  } else {
    out << "\n  return m;\n"
        << "}\n\n";
    printer.writeParameters(parameters, "");
  }
  out << "\nZy.benchmark(defineProblem, [1], Zy.parseBenchmarkParameters(parameters));\n";
}

}  // namespace morvane::model
