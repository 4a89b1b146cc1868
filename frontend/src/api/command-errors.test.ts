import { describe, expect, it } from 'vitest';
import { errorLogText } from './command-errors';

describe('an error in a log line', () => {
  it.each([
    ['a command error by its message', { code: 'Matrix', message: 'the homeserver answered 429' }, 'the homeserver answered 429'],
    ['a command error without a message by its code', { code: 'NotLoggedIn' }, 'NotLoggedIn'],
    ['a service\'s own code', { code: 'M_LIMIT_EXCEEDED' }, 'M_LIMIT_EXCEEDED'],
    ['an exception by its message', new TypeError('x is undefined'), 'x is undefined'],
    ['an exception without a message by its name', new RangeError(''), 'RangeError'],
    ['another object as JSON', { reason: 'gone' }, '{"reason":"gone"}'],
    ['a plain value', 42, '42'],
  ])('shows %s', (_, error, text) => {
    expect(errorLogText(error)).toBe(text);
  });

  it('bounds what a long message carries', () => {
    expect(errorLogText({ code: 'Other', message: 'x'.repeat(10_000) })).toHaveLength(501);
  });
});
