#pragma once
// A search strategy run by the worker's search engine. Strategies are members of the worker,
// built by its constructor and destroyed by its destructor; a strategy owns the accounted arrays
// it allocates and frees them in its destructor.
namespace morvane::worker {

class SearchStrategy {
public:
  virtual ~SearchStrategy() = default;
};

}  // namespace morvane::worker
