/*
 * Builds model nodes directly through the Model API and turns them or test data files into strings
 * to compare. Each variable builder takes an index from the model's numbering, sets
 * NumberedVarFlag, and names the node only when a name is given. The constant builders pin the
 * range to the one value. node passes any argument list on to createNode, and expr and boolExpr
 * fix its type to an int or bool expression.
 */
#pragma once
#ifndef CORVALA_TEST_DATA_DIR
#error "Define CORVALA_TEST_DATA_DIR (the path of tests/data), as tests/CMakeLists.txt does."
#endif
// Builders of model nodes and print helpers shared by the writer tests. Nodes are built with the
// Model API as the reader would leave them: unlinked, presence Present unless set otherwise.
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/writer/model_printer.h"
#include "model/writer/model_writer.h"

namespace morvane::model::testing {

inline AstVarNode* intVar(Model& model, int32_t lo, int32_t hi, const char* name = nullptr) {
  AstVarNode* v = model.createNode<AstIntVar>(AstKind::IntVar, AstType::IntExpr);
  v->setIntRange(lo, hi);
  v->varIndex = model.numberIntVar();
  v->setFlag(AstNode::NumberedVarFlag);
  if (name != nullptr) model.setNodeName(v, name);
  return v;
}

inline AstVarNode* boolVar(Model& model, const char* name = nullptr) {
  AstVarNode* v = model.createNode<AstBoolVar>(AstKind::BoolVar, AstType::BoolExpr);
  v->setIntRange(0, 1);
  // Bool variables draw their index from the same int numbering as intVar, so mixed int and bool
  // variables share one sequence.
  v->varIndex = model.numberIntVar();
  v->setFlag(AstNode::NumberedVarFlag);
  if (name != nullptr) model.setNodeName(v, name);
  return v;
}

inline AstIntervalVar* intervalVar(Model& model, const char* name = nullptr) {
  AstIntervalVar* v = model.createNode<AstIntervalVar>(AstKind::IntervalVar, AstType::IntervalVar);
  // Interval variables take their index from a separate numbering.
  v->varIndex = model.numberIntervalVar();
  v->setFlag(AstNode::NumberedVarFlag);
  if (name != nullptr) model.setNodeName(v, name);
  return v;
}

inline AstExprNode* intConst(Model& model, int32_t value) {
  AstExprNode* n = model.createNode<AstIntConst>(AstKind::IntConst, AstType::IntExpr);
  n->setIntRange(value, value);
  return n;
}

inline AstExprNode* floatConst(Model& model, double value) {
  AstExprNode* n = model.createNode<AstFloatConst>(AstKind::FloatConst, AstType::FloatExpr);
  n->setFloatRange(value, value);
  return n;
}

// A node of class T over the given arguments (null for an absent optional one).
template <class T = AstExprNode>
T* node(Model& model, AstKind kind, AstType type, std::initializer_list<AstNode*> args = {}) {
  // A null entry in args is kept in place, marking an absent optional argument.
  std::vector<AstNode*> list(args);
  return model.createNode<T>(kind, type, list);
}

inline AstNode* expr(Model& model, AstKind kind, std::initializer_list<AstNode*> args) {
  return node<AstExprNode>(model, kind, AstType::IntExpr, args);
}

inline AstNode* boolExpr(Model& model, AstKind kind, std::initializer_list<AstNode*> args) {
  return node<AstExprNode>(model, kind, AstType::BoolExpr, args);
}

// Text form through printExpression, against printScript's Script mode below.
inline std::string printText(AstNode* n) {
  std::ostringstream out;
  printExpression(out, n);
  return out.str();
}

inline std::string printScript(AstNode* n) {
  std::ostringstream out;
  ModelPrinter printer(out, PrintMode::Script);
  printer.print(n);
  return out.str();
}

inline std::string readDataFile(const std::string& relativePath) {
  // Read as binary so the bytes reach the test unchanged; a file that cannot be opened leaves the
  // string empty.
  std::ifstream in(std::string(CORVALA_TEST_DATA_DIR) + "/" + relativePath, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace morvane::model::testing
