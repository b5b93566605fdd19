import * as Zy from '@brimwell/corvala';

function defineProblem() {
  let m = new Zy.Model();

  m.setName("jobshop2x2");
  let t01$1 = m.intervalVar().setLength(2).setEnd(-715827882, 715827882).setName("t01");
  let t00$0 = m.intervalVar().setLength(3).setStart(0, 10).setEnd(-715827882, 715827882).setName("t00");
  m.endBeforeStart(t00$0, t01$1);
  let lastop$3 = m.intervalVar().setLength(1).setEnd(-715827882, 715827882).setName("last op");
  let t10$2 = m.intervalVar().setLength(4).setEnd(-715827882, 715827882).setName("t10");
  m.endBeforeStart(t10$2, lastop$3, 2);
  m._noOverlap([t00$0, lastop$3]);
  m._noOverlap([t01$1, t10$2]);
  let makespan$14 = m.max([m.endOf(t01$1), m.endOf(lastop$3)]);
  m.minimize(makespan$14);

  let warmStart = new Zy.Solution;
  warmStart.setObjective(7);
  warmStart.setValue(t00$0, 0, 3);
  warmStart.setValue(t01$1, 4, 6);
  warmStart.setValue(t10$2, 0, 4);
  warmStart.setValue(lastop$3, 6, 7);

  let parameters = {}
  parameters.searchType = "FDS";
  parameters.timeLimit = 60;

  return {model: m, warmStart: warmStart, parameters: parameters};
}

let parameters = {};

Zy.benchmark(defineProblem, [1], Zy.parseBenchmarkParameters(parameters));
