import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { MeetingSummary, MeetingWorkflow } from './model/types';

const api = vi.hoisted(() => ({ acquireLease: vi.fn() }));
vi.mock('./api/minutes-api', () => ({
  minutesApi: { acquireLease: api.acquireLease },
  clientInstanceId: () => 'client-1',
}));

import { runRecoveryAction } from './recovery-actions';

const workflow = (displayStatus: string): MeetingWorkflow => ({
  displayStatus,
  availableActions: ['resume', 'takeover'],
  errorCode: null,
  nextAction: null,
  speakerProjectionStatus: null,
});

const meeting: MeetingSummary = {
  meetingId: 'm-1',
  workflowId: null,
  title: 'Weekly',
  status: 'recording',
  revision: 3,
  createdAt: null,
  updatedAt: null,
  initiatorName: null,
  durationMs: null,
  sourceType: null,
  summaryExcerpt: null,
  recordingLease: null,
  workflow: workflow('interrupted'),
};

describe('runRecoveryAction', () => {
  beforeEach(() => api.acquireLease.mockReset());

  it.each(['resume', 'takeover'] as const)('%s hands on the granted lease and nothing else of the answer', async (action) => {
    api.acquireLease.mockResolvedValue({
      lease: { clientInstanceId: 'client-1', sessionEpoch: 4 },
      workflow: workflow('recording'),
    });
    const resume = vi.fn(async () => {});
    await expect(runRecoveryAction(meeting, action, resume)).resolves.toEqual({ accepted: false });
    expect(api.acquireLease).toHaveBeenCalledWith('m-1', 'client-1', action);
    expect(resume).toHaveBeenCalledWith({
      ...meeting,
      recordingLease: { clientInstanceId: 'client-1', sessionEpoch: 4 },
    });
  });
});
