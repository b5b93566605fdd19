#pragma once
// The stable insertion sort of resource orders kept lazily: an entry moves left only past entries
// of strictly greater key, so equal keys keep their order. Linear on an order that changed little
// since the last sort, which is the common case between two passes.
#include <cstdint>

namespace morvane::worker {

template <class T, class Key>
void insertionSort(T* a, uint32_t n, Key key) {
  for (uint32_t i = 1; i < n; ++i) {
    auto k = key(a[i]);
    if (!(key(a[i - 1]) > k)) continue;
    T t = a[i];
    uint32_t j = i;
    while (j > 0 && key(a[j - 1]) > k) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = t;
  }
}

}  // namespace morvane::worker
