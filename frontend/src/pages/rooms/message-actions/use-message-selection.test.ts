import { describe, expect, it } from 'vitest';
import { message } from '../testing/timeline-fixtures';
import { orderedSelection } from './use-message-selection';

// An agent's process stream ($e2) and its final reply ($e5), which names the stream it belongs to.
const stream = message(2, { processSse: { processId: 'p1' } });
const reply = message(5, { processRef: { eventId: '$e2', processId: 'p1' } });
const items = [message(1), stream, message(3), message(4), reply, message(6)];

describe('the order messages are forwarded in', () => {
  it.each([
    ['the snapshot order', ['$e3', '$e1'], ['$e1', '$e3']],
    ['a process reply where its stream stands', ['$e4', '$e3', '$e5', '$e1'], ['$e1', '$e5', '$e3', '$e4']],
    ['messages the snapshot lacks last', ['$e9', '$e6', '$e1'], ['$e1', '$e6', '$e9']],
  ])('%s', (_name, selected, ordered) => {
    expect(orderedSelection(new Set(selected), items)).toEqual(ordered);
  });

  it('a reply whose stream the snapshot lacks keeps its own place', () => {
    expect(orderedSelection(new Set(['$e6', '$e5', '$e1']), [message(1), reply, message(6)])).toEqual(['$e1', '$e5', '$e6']);
  });
});
