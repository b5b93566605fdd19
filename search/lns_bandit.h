#pragma once
// `LnsBandit`: an epsilon-greedy learner over N arms, by which LNS picks its SetTimes heuristic
// and its portion range: explores with probability epsilon (an arm drawn by weight), else exploits
// the arm of largest estimated reward (arm 0 counted as at least -1, a later arm winning only when
// strictly larger). The estimate moves toward each reward by one fused multiply-add. Every choice
// makes its draws from the caller's generator in a fixed order, so a seed fixes the choices.
#include <cmath>
#include <cstdint>

#include "engine/random.h"

namespace morvane::worker {

template <uint32_t N>
struct LnsBandit {
  uint32_t epsilonThreshold = 0;
  double alpha = 0;
  double q[N] = {};
  uint32_t weight[N] = {};
  uint32_t totalWeight = 0;

  void init(double epsilon, double learningRate, double initialQ) {
    epsilonThreshold = Random::threshold(epsilon);
    alpha = learningRate;
    for (uint32_t i = 0; i < N; ++i) {
      q[i] = initialQ;
      weight[i] = 1;
    }
    totalWeight = N;
  }
  // One draw against epsilon, then, when exploring, one index draw below the total weight. With
  // every weight 0 there is nothing to explore: the choice exploits.
  uint32_t choose(Random& random) const {
    if (random.next() < epsilonThreshold && totalWeight != 0) {
      uint32_t w = random.uniformInt(totalWeight);
      for (uint32_t i = 0; i < N; ++i) {
        if (w < weight[i]) return i;
        w -= weight[i];
      }
      return N - 1;
    }
    uint32_t best = 0;
    double bestQ = q[0] > -1 ? q[0] : -1;
    for (uint32_t i = 1; i < N; ++i) {
      if (q[i] > bestQ) {
        best = i;
        bestQ = q[i];
      }
    }
    return best;
  }
  void update(uint32_t arm, double reward) { q[arm] = std::fma(alpha, reward, (1 - alpha) * q[arm]); }
};

}  // namespace morvane::worker
