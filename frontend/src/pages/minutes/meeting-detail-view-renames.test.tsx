// Speaker renames of a busy meeting against the reads the view keeps making meanwhile.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { eventually, realDelay } from '../../testing/eventually';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { MeetingDetailView } from './meeting-detail-view';
import { meetingSummaryOf } from './model/types';
import type { MinutesMeetingSummary } from '../../api/contract.generated';
import { meeting } from './testing/minutes-fixtures';

// Busy: the formal minutes are still being generated, so the view reads the meeting again on its own.
const kDetail = {
  meeting: meeting('m1', { title: 'Roadmap', sourceType: 'realtime' }),
  artifacts: {
    minutes: { status: 'processing', content: null },
    transcript: {
      status: 'completed',
      content: {
        speaker_map: { s1: 'Speaker s1', s2: 'Bo' },
        segments: [
          { sequence: '1', speaker_id: 's1', text: 'Welcome', start_ms: 1000 },
          { sequence: '2', speaker_id: 's2', text: 'Thanks', start_ms: 5000 },
        ],
      },
    },
  },
  speakerOverrides: null,
  context: { background: '' },
  audio: null,
};

/**
 * The service, slow on both sides: a held read answers what the service had when it was asked,
 * and a save takes effect (a new revision) only when the test lets it.
 */
function slowService() {
  let revision = kDetail.meeting.revision;
  let speakerOverrides: unknown = null;
  const held: (() => void)[] = [];
  const service = {
    holdReads: false,
    answerReads: () => held.splice(0).forEach((answer) => answer()),
    applySave: () => {},
    /** Another client renames a speaker. */
    renameElsewhere: (speakerId: string, name: string) => {
      revision += 1;
      speakerOverrides = { revision, speakerAnnotations: { [speakerId]: name }, segmentSpeakerNames: {}, updatedAt: null };
    },
    handlers: {
      minutes_get_meeting_detail: () => {
        const answer = { ...kDetail, meeting: { ...kDetail.meeting, revision }, speakerOverrides };
        if (!service.holdReads) return answer;
        return new Promise((done) => held.push(() => done(answer)));
      },
      minutes_update_speaker_overrides: (args: Record<string, unknown>) =>
        new Promise((done) => {
          service.applySave = () => {
            revision = (args.revision as number) + 1;
            speakerOverrides = { revision, speakerAnnotations: args.speakerAnnotations, segmentSpeakerNames: args.segmentSpeakerNames, updatedAt: null };
            done({ ...kDetail.meeting, revision });
          };
        }),
    },
  };
  return service;
}

let ipc: IpcDouble;
beforeEach(async () => {
  await i18n.changeLanguage('en');
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => {
  vi.useRealTimers();
  ipc.uninstall();
});

async function mount(service: ReturnType<typeof slowService>) {
  ipc = installIpcDouble({ windowLabel: 'minutes', handlers: service.handlers });
  render(
    <I18nextProvider i18n={i18n}>
      <MeetingDetailView meeting={meetingSummaryOf(kDetail.meeting as unknown as MinutesMeetingSummary)} canRecover resumeWithLease={() => Promise.resolve()} />
    </I18nextProvider>,
  );
  // The first read, well before the first poll (1 s): the clock stands still while the page draws.
  await eventually(() => screen.getByRole('button', { name: 'Speakers (2)' }));
  expect(reads()).toBe(1);
  fireEvent.click(screen.getByRole('button', { name: 'Speakers (2)' }));
}

const reads = () => ipc.callsOf('minutes_get_meeting_detail').length;
const shownNames = () => within(screen.getByRole('list', { name: 'Speakers (2)' })).getAllByRole('listitem').map((li) => li.textContent);

function rename(from: string, to: string) {
  fireEvent.click(screen.getByRole('button', { name: `Rename ${from}` }));
  const input = screen.getByRole('textbox', { name: `Rename ${from}` });
  fireEvent.change(input, { target: { value: to } });
  fireEvent.keyDown(input, { key: 'Enter' });
}

/** Lets the next poll start: it comes at the latest 5 s after the one before. */
async function nextPoll() {
  const before = reads();
  // Fake time moves the poll's timer on; real time lets the page draw and set the next one.
  for (let step = 0; step < 300 && reads() === before; step++) {
    await vi.advanceTimersByTimeAsync(100);
    await act(() => realDelay(5));
  }
  expect(reads()).toBe(before + 1);
}

describe('renaming a speaker of a busy meeting', () => {
  it.each([
    ['answers while the save is on its way', ['answerReads', 'applySave']],
    ['answers after the save, read before it took effect', ['applySave', 'answerReads']],
  ] as const)('a poll that %s leaves the new name shown', async (_name, order) => {
    const service = slowService();
    await mount(service);
    service.holdReads = true;
    rename('Speaker s1', 'Ana');
    expect(shownNames()).toEqual(['AAna✎', 'BBo✎']);
    // The poll asks before the service has the new name.
    await nextPoll();
    for (const step of order) {
      service[step]();
      await vi.advanceTimersByTimeAsync(0);
      expect(shownNames()).toEqual(['AAna✎', 'BBo✎']);
    }
    expect(screen.getByRole('list', { name: 'Speakers (2)' }).querySelector('[aria-busy]')).toBeNull();
    // The next poll reads the saved name.
    service.holdReads = false;
    await nextPoll();
    await vi.advanceTimersByTimeAsync(0);
    expect(shownNames()).toEqual(['AAna✎', 'BBo✎']);
  });

  it('shows a later name from elsewhere once an answer after the save arrives', async () => {
    const service = slowService();
    await mount(service);
    service.holdReads = true;
    rename('Speaker s1', 'Ana');
    await nextPoll();
    service.applySave();
    await vi.advanceTimersByTimeAsync(0);
    service.answerReads();
    await vi.advanceTimersByTimeAsync(0);
    service.holdReads = false;
    service.renameElsewhere('s1', 'Ana K');
    await nextPoll();
    await vi.advanceTimersByTimeAsync(0);
    await eventually(() => expect(shownNames()).toEqual(['AAna K✎', 'BBo✎']));
  });
});
