#pragma once
// The answers a solve of a model without objective has reported, kept so that none is reported
// twice: several workers enumerate side by side, each on its own, a worker finds the warm start
// or a client's solution again, and a client sends one twice. Each answer is kept as a record of
// `width_` words packed one after another in blocks of about a megabyte, found through an
// open-addressing table of their 32-bit indices kept between a quarter and half full: 8 to 16
// bytes an answer beside its record, plus the last block's unused part. The blocks never move,
// and the table is given back before a larger one is built from the blocks, so no growth holds
// two copies of either. A clone of each answer would cost a block and a node of a standard map
// (about 100 bytes for two integers). The set grows with the answers: a solve that enumerates
// millions of them keeps millions (`memoryUsage`, counted in the solve's memory). Owned and used
// by the master's thread alone.
//
// A record is the answer's values (the integers, then each interval's start and end, an absent
// interval as the reserved pair whatever pair stated it), 4 bytes a value: exact. With
// `keepFingerprints` an answer wider than four values is kept as its fingerprint instead, 16
// bytes whatever its width: two independent 64-bit hashes of those values. Two different answers
// then pass for one with a chance of about n^2 / 2^129 among n answers (10^-21 for a billion,
// 3 x 10^-20 for the 2^32 a solve can count), the later one taken for a repeat. The master asks
// for fingerprints only where answers come twice so rarely that keeping them whole would cost far
// more than it guards: a served solve on one worker, where only a client's solution can repeat one.
#include <cstdint>
#include <memory>
#include <vector>

namespace morvane {
class Solution;
}  // namespace morvane

namespace morvane::master {

class ReportedSolutions {
public:
  // From the first answer on, an answer wider than a fingerprint is kept as its fingerprint.
  // Called before any `insert`.
  void keepFingerprints();
  // Whether the record of `solution` (its values, or its fingerprint) equals none kept; if so it
  // is kept from now on. Every solution given has the same numbers of variables (one model). At
  // most 2^32 - 1 answers: a solve counts its solutions in 32 bits.
  bool insert(const Solution& solution);
  uint64_t size() const { return count_; }
  // The bytes the set holds: its blocks, its table and the list of its blocks.
  uint64_t memoryUsage() const;

private:
  // The record of the answer of index `index` (0-based), kept or being looked up.
  int32_t* recordOf(uint64_t index) const {
    return blocks_[index / perBlock_].get() + (index % perBlock_) * width_;
  }
  // Writes the record of `solution` at `out`.
  void writeRecord(const Solution& solution, int32_t* out) const;
  void grow();
  // The slot of the record at `begin`, `hash` its hash: the one holding an equal record, or the
  // empty one where it would go.
  uint64_t findSlot(const int32_t* begin, uint64_t hash) const;
  uint64_t hashOf(const int32_t* begin) const;

  bool fingerprints_ = false;
  // Words a record has: the answer's values, or a fingerprint's four.
  uint64_t width_ = 0;
  // Whether a record is a fingerprint (`fingerprints_` and the values wider than one).
  bool fingerprinted_ = false;
  // Records a block holds: about a megabyte, at least one record.
  uint64_t perBlock_ = 0;
  uint64_t count_ = 0;
  // count_ records of width_ words, and one more being looked up after them.
  std::vector<std::unique_ptr<int32_t[]>> blocks_;
  // A record's index plus one, 0 an empty slot; the size a power of two, at most half full.
  std::vector<uint32_t> slots_;
};

}  // namespace morvane::master
