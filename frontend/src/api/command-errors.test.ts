import { describe, expect, it } from 'vitest';
import {
  clientAgentErrorText,
  errorLogText,
  matrixErrorMessage,
  workspaceTransferErrorText,
  WorkspaceFileTransferTimedOut,
} from './command-errors';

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

describe('the back end\'s message of a Matrix error', () => {
  const raw = { code: 'Matrix', message: 'A Matrix error occurred: [404] {"error":"not found"}', arg: '[404] {"error":"not found"}' };
  it.each([
    ['a plain message, trimmed', { code: 'Matrix', message: '  the homeserver is busy ' }, 'the homeserver is busy'],
    ['a message that carries the raw answer', raw, raw.message],
    ['a blank message', { code: 'Matrix', message: '  ' }, undefined],
    ['another code', { code: 'Storage', message: 'disk' }, undefined],
  ])('%s', (_, error, message) => {
    expect(matrixErrorMessage(error)).toBe(message);
  });

  it('lets clientAgentErrorText show the back end\'s message with the raw answer', () => {
    expect(clientAgentErrorText(raw, 'offline', 'fallback')).toBe(raw.message);
  });
});

describe('a workspace file transfer that timed out', () => {
  it('is named by the constant the pages test for', () => {
    expect(WorkspaceFileTransferTimedOut).toBe('WorkspaceFileTransferTimedOut');
    expect(workspaceTransferErrorText({ code: WorkspaceFileTransferTimedOut }, 'offline', 'failed', 'timed out')).toBe('timed out');
  });
});
