import { describe, expect, it } from 'vitest';
import { answeredErrcode } from './homeserver-answer';

describe('homeserver answer', () => {
  it.each<[unknown, string | undefined]>([
    [{ code: 'Matrix', arg: 'archive thread: HTTP status 413 M_TOO_LARGE (Too many archived threads)' }, 'M_TOO_LARGE'],
    [{ code: 'Matrix', message: 'create workspace: HTTP status 400 WORKSPACE_PATH_REQUIRED (a path is required)' }, 'WORKSPACE_PATH_REQUIRED'],
    [{ code: 'Matrix', arg: 'sync: HTTP status 502' }, undefined],
    [{ code: 'Matrix', arg: 'sync: HTTP status 502 (down)' }, undefined],
    [{ code: 'Io', arg: 'HTTP status 413 M_TOO_LARGE' }, 'M_TOO_LARGE'],
    ['HTTP status 413 M_TOO_LARGE', undefined],
  ])('reads the errcode an error names after the status: %j', (error, errcode) => {
    expect(answeredErrcode(error)).toBe(errcode);
  });
});
