import * as Zy from '@brimwell/corvala';

function defineProblem() {
  let m = new Zy.Model();


  return m;
}

let parameters = {}

Zy.benchmark(defineProblem, [1], Zy.parseBenchmarkParameters(parameters));
