import { describe, expectTypeOf, it } from 'vitest';
import type { CommandResultTypes } from '../../../api/contract.generated';
import { minutesApi } from './minutes-api';

type Answer<F extends (...args: never[]) => Promise<unknown>> = Awaited<ReturnType<F>>;

describe('the minutes answers', () => {
  it('are read as the commands\' generated result types', () => {
    expectTypeOf<Answer<typeof minutesApi.exportText>>().toEqualTypeOf<CommandResultTypes['minutes_export_text']>();
    expectTypeOf<Answer<typeof minutesApi.exportPdf>>().toEqualTypeOf<CommandResultTypes['minutes_export_binary']>();
    expectTypeOf<Answer<typeof minutesApi.downloadAudio>>().toEqualTypeOf<CommandResultTypes['minutes_download_meeting_audio']>();
    expectTypeOf<Answer<typeof minutesApi.previewAudioTruncation>>()
      .toEqualTypeOf<CommandResultTypes['minutes_preview_audio_truncation']>();
  });
});
