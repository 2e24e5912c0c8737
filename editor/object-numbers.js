// Numbers for the objects that a save adds to a document. pdf.js and qpdf refuse a file whose
// objects pass 8,388,607, the PDF format's documented limit of indirect objects.
export const MAX_OBJECT_NUMBER = 8388607;

// `count` numbers for new objects, then the first of `run` consecutive numbers for the objects
// that the writer library numbers itself at the end (the object streams and the cross-reference
// stream, whose number sets /Size, so the run lies above every object of the file).
// `defined` and `referred` are the numbers the file defines and refers to. A damaged file may
// refer to numbers it lacks; no new object takes them (a reference pointing nowhere would come to
// name it). The numbers lie above every number in use while that stays within the limit, and
// are otherwise the lowest unused ones.
export function newObjectNumbers({ defined, referred, count, run, limit = MAX_OBJECT_NUMBER }) {
  let highest = 0;
  for (const number of defined) highest = Math.max(highest, number);
  const highestDefined = highest;
  for (const number of referred) highest = Math.max(highest, number);
  if (highest + count + run <= limit) {
    return { numbers: Array.from({ length: count }, (_, i) => highest + 1 + i), runStart: highest + count + 1 };
  }
  const used = new Set([...defined, ...referred]);
  const numbers = [];
  for (let number = 1; numbers.length < count; number += 1) {
    if (!used.has(number)) numbers.push(number);
  }
  let runStart = Math.max(highestDefined, numbers.at(-1) ?? 0) + 1;
  for (let number = runStart; number < runStart + run; number += 1) {
    if (used.has(number)) runStart = number + 1;
  }
  if (runStart + run - 1 > limit) throw new RangeError(`No object numbers left for ${count + run} new objects`);
  return { numbers, runStart };
}
