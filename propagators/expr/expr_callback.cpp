/*
 * Builds expression-demon records, attaches them to the variables they read, and posts a boolean
 * leaf as a constraint that must be true. postExprNode only forwards a pattern node's words and
 * extra bytes to attachExprCallback.
 */
#include "propagators/expr/expr_callback.h"

#include <cassert>
#include <cstring>

#include "engine/infeasibility_exception.h"

namespace morvane::worker {

void attachExprCallback(CallbackFn demon, const LeafKind* kinds, const uint32_t* words,
                        unsigned nWords, const uint8_t* bytes, unsigned nBytes) {
  assert(nWords <= ExprCallback::kMaxWords && 4 * nWords + nBytes <= 4 * ExprCallback::kMaxWords);
  ExprCallback record{};
  record.function = demon;
  record.next = kNoCallback;
  std::memcpy(record.words, words, 4 * nWords);
  if (nBytes) std::memcpy(reinterpret_cast<uint8_t*>(record.words + nWords), bytes, nBytes);
  // The 12-byte header plus words and bytes is rounded up to 8: three words with no byte give 24
  // bytes, and with one byte 32.
  const uint32_t size = exprRecordSize(nWords, nBytes);
  WorkerCore& w = thisCore();
  for (unsigned i = 0; i < nWords; ++i) {
    switch (kinds[i]) {
      case LeafKind::Const:
        break;
      case LeafKind::Result:
      case LeafKind::Var:
        w.intVarAt(words[i])->addCallback(&record, size);
        break;
      case LeafKind::Attr:
        w.intervalVarAt(words[i])->addCallback(&record, size);
        break;
      case LeafKind::Pres:
        // Bit 0 of a presence literal selects an integer variable over an interval variable.
        if (words[i] & 1) {
          w.intVarAt(words[i])->addCallback(&record, size);
        } else {
          w.intervalVarAt(words[i])->addCallback(&record, size);
        }
        break;
    }
  }
}

void postExprNode(const ExprNode* node, CallbackFn demon, const LeafKind* kinds, unsigned nWords,
                  unsigned nBytes) {
  attachExprCallback(demon, kinds, node->words(), nWords, nBytes ? node->extraBytes() : nullptr,
                     nBytes);
}

void mustBeTrue(VarRef ref) {
  IntVar* v = thisCore().intVarAt(ref);
  if (v->isAbsent()) return;
  if (v->min >= 1 && v->max <= 1) return;
  // A range holding 1 is fixed to 1 after saveAndEnqueue. A range without 1 throws when the
  // variable is present and makes an optional variable absent.
  if (v->min <= 1 && v->max >= 1) {
    v->saveAndEnqueue();
    v->min = 1;
    v->max = 1;
  } else {
    if (v->isPresent()) throwInfeasible();
    v->assignAbsent();
  }
  v->countChange(kReasonRootBoolPost);
}

IntVar* ExprNode::leafVar(const ExprNode* node) { return thisCore().intVarAt(node->words()[0]); }

void postMustBeTrue(const ExprNode* node) { mustBeTrue(node->words()[0]); }

}  // namespace morvane::worker
