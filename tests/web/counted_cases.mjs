// The cases of a browser test file, counted as they begin. A name
// pattern that matches no case (node's --test-name-pattern, whose
// matching differs between node's versions) runs nothing and would pass:
// the run fails instead when not one case began.
//
// ZUNDR_LEAVE_OUT, a regular expression: the cases whose names it
// matches are skipped, saying so (node 18 and 20 have no pattern that
// leaves cases out).
import { it as nodeIt } from 'node:test';

let begun = 0;
const leaveOut = process.env.ZUNDR_LEAVE_OUT ? new RegExp(process.env.ZUNDR_LEAVE_OUT) : null;

export function it(name, fn) {
  const options = leaveOut?.test(name) ? { skip: `left out by ZUNDR_LEAVE_OUT=${process.env.ZUNDR_LEAVE_OUT}` } : {};
  return nodeIt(name, options, (t) => {
    begun++;
    return fn(t);
  });
}

process.on('exit', () => {
  if (begun > 0) return;
  console.error('Not one case ran: the name pattern or ZUNDR_LEAVE_OUT matches none of them.');
  process.exitCode = 1;
});
