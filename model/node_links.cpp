// Linking argument slots to each node's one home cell, replacing a node for all its users at
// once, and releasing nodes that lost their last user.
//
// A node with users has one home cell that holds its address: its single user's argument slot
// while it has one user (no-shared-slot flag set), else a slot of the model's link-slot chunks.
// Every other slot that refers to it holds a link leading to that cell. Replacing a node writes
// the replacement, or a link to the replacement's home, into the old home cell; chains of links
// that form when a replaced node is replaced again are shortened by resolution. Walks use the
// model's work stack, never recursion.
#include "model/model.h"

namespace morvane::model {

void Model::allocateSharedSlot(AstNode* node) {
  if (lastChunkFill_ == LinkSlotsPerChunk) {
    linkSlotChunks_.push_back(std::unique_ptr<uint64_t[]>(new uint64_t[LinkSlotsPerChunk]()));
    lastChunkFill_ = 0;
  }
  uint64_t* slot = &linkSlotChunks_.back()[lastChunkFill_++];
  *slot = makeDirect(node);
  node->clearFlag(AstNode::NoSharedSlotFlag);
  // The former single user's slot now leads to the shared slot.
  if (node->parentLink != nullptr) *node->parentLink = makeLink(slot);
  node->parentLink = slot;
}

void Model::linkSlot(uint64_t* slot) {
  AstNode* target = resolveArg(slot);
  if (target == nullptr) return;
  if (!target->hasFlag(AstNode::NoSharedSlotFlag)) {
    *slot = makeLink(target->parentLink);
  } else if (target->useCount == 1) {
    // The home cell must hold the node's address itself.
    *slot = makeDirect(target);
    target->parentLink = slot;
  } else {
    allocateSharedSlot(target);
    *slot = makeLink(target->parentLink);
  }
}

void Model::initializeParentLinks() {
  for (AstNode* node : nodes_) {
    if (node != nullptr && node->useCount > 1) allocateSharedSlot(node);
  }
  for (AstNode* node : nodes_) {
    if (node == nullptr) continue;
    for (uint32_t i = 0; i < node->argCount; ++i) linkSlot(node->argSlot(i));
    node->clearFlag(AstNode::UnlinkedArgsFlag);
  }
}

void Model::linkSubtree(AstNode* root, AstNode* watched) {
  workStack_.push_back(root);
  while (!workStack_.empty()) {
    AstNode* node = workStack_.back();
    workStack_.pop_back();
    if (!node->hasFlag(AstNode::UnlinkedArgsFlag)) continue;
    for (uint32_t i = 0; i < node->argCount; ++i) {
      uint64_t* slot = node->argSlot(i);
      AstNode* target = resolveArg(slot);
      if (target == nullptr) continue;
      if (target == watched) ++target->useCount;
      linkSlot(slot);
      workStack_.push_back(target);
    }
    node->clearFlag(AstNode::UnlinkedArgsFlag);
  }
}

void Model::replaceNode(AstNode* oldNode, AstNode* newNode) {
  assert(oldNode != newNode);
  const uint32_t u = oldNode->useCount;
  const uint32_t v = newNode->useCount;
  bool redirected = false;
  if (u > 0) {
    const bool oldHasSharedSlot = !oldNode->hasFlag(AstNode::NoSharedSlotFlag);
    if (v == 0) {
      if (oldNode->parentLink != nullptr) {
        *oldNode->parentLink = makeDirect(newNode);
        newNode->parentLink = oldNode->parentLink;
        if (oldHasSharedSlot) {
          newNode->clearFlag(AstNode::NoSharedSlotFlag);
        } else {
          newNode->setFlag(AstNode::NoSharedSlotFlag);
        }
        newNode->useCount = u;
        redirected = true;
      }
    } else if (!oldHasSharedSlot) {
      newNode->useCount = u + v;
      if (newNode->hasFlag(AstNode::NoSharedSlotFlag)) allocateSharedSlot(newNode);
      if (oldNode->parentLink != nullptr) *oldNode->parentLink = makeLink(newNode->parentLink);
      redirected = true;
    } else if (newNode->hasFlag(AstNode::NoSharedSlotFlag)) {
      // The old shared slot becomes the new node's home; its single user's slot links to it.
      uint64_t* shared = oldNode->parentLink;
      *shared = makeDirect(newNode);
      if (newNode->parentLink != nullptr) *newNode->parentLink = makeLink(shared);
      newNode->parentLink = shared;
      newNode->clearFlag(AstNode::NoSharedSlotFlag);
      newNode->useCount = u + v;
      redirected = true;
    } else {
      *oldNode->parentLink = makeLink(newNode->parentLink);
      newNode->useCount = u + v;
      redirected = true;
    }
  }
  if (oldNode->hasFlag(AstNode::RootFlag)) {
    newNode->setFlag(AstNode::RootFlag);
    oldNode->clearFlag(AstNode::RootFlag);
  }
  // The old home cell now serves the new node: forget it, so that giving the old node a shared
  // slot later cannot write into it.
  oldNode->setFlag(AstNode::NoSharedSlotFlag);
  oldNode->parentLink = nullptr;
  oldNode->useCount = 0;
  // Counts in the old node the k slots of the new part that still refer to it directly; the
  // constructor had counted them in u.
  linkSubtree(newNode, oldNode);
  const uint32_t k = oldNode->useCount;
  if (redirected) newNode->useCount = v + (u - k);
  if (oldNode->useCount == 0) releaseNode(oldNode);
}

void Model::releaseNode(AstNode* node) {
  workStack_.push_back(node);
  while (!workStack_.empty()) {
    AstNode* x = workStack_.back();
    workStack_.pop_back();
    if (x->hasFlag(AstNode::RootFlag) || x->hasFlag(AstNode::NumberedVarFlag)) continue;
    for (uint32_t i = 0; i < x->argCount; ++i) {
      AstNode* arg = resolveArg(x->argSlot(i));
      if (arg == nullptr || --arg->useCount != 0) continue;
      // Its home cell may be a slot of x, which is about to be freed: a node without users has
      // no home, so a later shared slot cannot write into freed memory.
      arg->parentLink = nullptr;
      arg->setFlag(AstNode::NoSharedSlotFlag);
      workStack_.push_back(arg);
    }
    deleteNode(x);
  }
}

void Model::shortenLinkChains() {
  for (AstNode* node : nodes_) {
    if (node == nullptr) continue;
    for (uint32_t i = 0; i < node->argCount; ++i) resolveArg(node->argSlot(i));
  }
}

}  // namespace morvane::model
