import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { callsOf, darkScreenshot, kSignedInWindowAnswers, pixelsOf, setAnswer, sharedHarness } from './harness';
import { kRoomId, kRoomPath, roomsAnswers, timelineMessage } from './rooms-fixtures';

const kBot = '@_agent_helper:matrix.tovra.chat';
const kScript = '<img src=x onerror="window.pwned=1"><script>window.pwned=1</script>';

/** An agent's reply: a tool call it ran, a card asking for sign-off and a question. */
function agentReply() {
  const bot = { sender: kBot, senderDisplayName: 'Helper', isOwn: false };
  const items = [
    timelineMessage(1, {
      body: 'Can you check the release branch?', sender: '@ana:matrix.tovra.chat', senderDisplayName: 'Ana', isOwn: true,
      // The agent's work on it in a thread, whose latest stage ended with a conclusion.
      threadSummary: {
        roomId: kRoomId, threadRootEventId: '$m1', rootBody: 'Can you check the release branch?', replyCount: 4,
        stageConclusion: { eventId: '$t4', sender: kBot, originServerTs: 1, markdown: true, body: `**Release branch is green.** ${kScript}` },
      },
    }),
    timelineMessage(2, {
      ...bot, body: '',
      toolCall: {
        toolCallId: 'call-1', name: 'run_shell_command', status: 'completed',
        input: JSON.stringify({ command: 'git log --oneline release' }), output: `3 commits ahead\n${kScript}`,
      },
    }),
    timelineMessage(3, {
      ...bot, body: 'Release card',
      card: {
        title: 'Ship release 1.8?',
        blocks: [
          { type: 'markdown', markdown: `**3** commits are ready. ${kScript}` },
          { type: 'fields', fields: [{ label: 'Branch', value: 'release', valueType: 'badge' }] },
        ],
        actions: [
          { actionId: 'ship', label: 'Ship', style: 'primary', enabled: true, inputSchema: { type: 'form', fields: [
            { name: 'note', label: 'Release note', fieldType: 'text', required: true },
          ] } },
          { actionId: 'hold', label: 'Hold', enabled: true, inputSchema: { type: 'none' } },
        ],
      },
    }),
    timelineMessage(4, {
      ...bot, body: 'Which channel?',
      askUser: {
        questions: [{ type: 'choice', id: 'channel', header: 'Channel', question: 'Where should the notes go?', multiSelect: false,
          options: [{ label: 'Stable' }, { label: 'Beta', description: 'early adopters' }] }],
        answers: null, assignee: '@ana:matrix.tovra.chat',
      },
    }),
    // The next steps it suggests after the question, for Ana, who asked.
    timelineMessage(5, {
      ...bot, body: 'suggestions',
      suggestions: { forEventId: '$m4', initialHumanSender: '@ana:matrix.tovra.chat', items: [{ action: 'Run the tests' }] },
    }),
  ];
  return {
    items,
    pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null },
    latestLiveEventId: '$m5',
    gapAfterEventId: null,
  };
}

const harness = sharedHarness();

describe('agent reply in the browser', () => {
  it('shows the tool call, the card and the question as text, and sends each answer once', async () => {
    const page = await harness.open(kRoomPath, {
      ...roomsAnswers(3, agentReply()),
      matrix_send_card_receipt_message: { value: 'local:receipt' },
      matrix_send_ask_user_answer_message: { value: 'local:answer' },
      open_tool_call_detail_window: { value: null },
      matrix_send_text_message: { value: 'local:suggestion' },
      settings_get_show_agent_thread_stage_conclusions: { value: true },
    });
    const log = page.getByRole('log');
    await log.getByText('Ship release 1.8?').waitFor();
    expect(await page.evaluate(() => document.querySelector('[role="log"] script, [role="log"] img[onerror]'))).toBeNull();

    // The tool call: its arguments and result are the detail window's, which gets the call.
    expect(await log.getByText(/3 commits ahead/).count()).toBe(0);
    await log.getByRole('button', { name: 'Open details for Run Shell Command' }).click();
    await expect.poll(() => callsOf(page, 'open_tool_call_detail_window')).toHaveLength(1);

    // The card: the form answers with its one field.
    await log.getByRole('button', { name: 'Ship' }).click();
    const submit = log.getByRole('button', { name: 'Submit', exact: true }).first();
    expect(await submit.isDisabled()).toBe(true);
    await log.getByLabel('Release note *').fill('Fixes the login loop');
    await submit.dblclick();
    await log.getByText('Submitted').first().waitFor();
    expect(await callsOf(page, 'matrix_send_card_receipt_message')).toEqual([{
      roomId: kRoomId,
      content: {
        msgtype: 'm.text', body: 'ship: {"fields":{"note":"Fixes the login loop"}}', cardEventId: '$m3', actionId: 'ship',
        input: { fields: { note: 'Fixes the login loop' } }, idempotencyKey: '$m3:ship',
      },
    }]);

    // The question: one pick, then one answer for a double click.
    await log.getByLabel('Beta').check();
    await log.getByRole('button', { name: 'Submit', exact: true }).dblclick();
    await log.getByRole('button', { name: 'Submitted' }).waitFor();
    const answers = await callsOf(page, 'matrix_send_ask_user_answer_message');
    expect(answers).toHaveLength(1);
    expect(answers[0]).toMatchObject({
      roomId: kRoomId,
      content: { questionEventId: '$m4', answers: { channel: { answers: ['Beta'] } }, mentions: { userIds: [kBot] } },
    });
    // The thread's stage conclusion shows under its card, as text.
    const conclusion = log.locator('[data-agent-content="stage-conclusion"]');
    await conclusion.getByText('Release branch is green.').waitFor();
    await darkScreenshot(page, 'agent-reply');
    expect(await conclusion.locator('strong').textContent()).toBe('Release branch is green.');

    // The suggestion: its message is not a row of its own; one click sends it to the agent.
    expect(await log.getByText('suggestions', { exact: true }).count()).toBe(0);
    await log.getByRole('button', { name: 'Run the tests' }).dblclick();
    await expect.poll(() => callsOf(page, 'matrix_send_text_message')).toEqual([{
      roomId: kRoomId,
      content: { msgtype: 'm.text', body: '[@Helper](@_agent_helper) Run the tests', markdown: true, mentions: { userIds: [kBot] } },
    }]);
    expect(await log.getByRole('button', { name: 'Run the tests' }).count()).toBe(0);
    expect(await page.evaluate(() => (window as { pwned?: number }).pwned)).toBeUndefined();
    await harness.finish(page);
  });
});

/** How many pixels of a label's picture stand out from its first pixel (the background behind it). */
async function inkOf(page: Page, label: Locator): Promise<number> {
  const px = await pixelsOf(page, await label.screenshot({ animations: 'disabled' }));
  let ink = 0;
  for (let i = 0; i < px.length; i += 4) {
    if (Math.abs(px[i] - px[0]) + Math.abs(px[i + 1] - px[1]) + Math.abs(px[i + 2] - px[2]) > 96) ink++;
  }
  return ink;
}

describe('a running agent turn in the browser', () => {
  it('shows its shimmering labels in the text colour, in both themes and with reduced motion', async () => {
    const bot = { sender: kBot, senderDisplayName: 'Helper', isOwn: false };
    const snapshot = {
      items: [
        timelineMessage(1, { ...bot, body: 'Looking at the', reasoning: { streaming: true } }),
        timelineMessage(2, { ...bot, body: '', processSse: { processId: 'p1', bridgeId: 'ops', streaming: true } }),
      ],
      pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null },
      latestLiveEventId: '$m2',
      gapAfterEventId: null,
    };
    const page = await harness.open(kRoomPath, roomsAnswers(3, snapshot));
    // The bridge's process stream: open, nothing sent yet.
    await page.route('**/ops-bridge/process/**', (route) => route.fulfill({ status: 200, contentType: 'text/event-stream', body: '' }));
    const log = page.getByRole('log');
    const labels = [log.getByText('Thinking', { exact: true }), log.getByText('Process details', { exact: true })];
    for (const label of labels) await label.waitFor();
    const colours = (label: Locator) => label.evaluate((el) => {
      const own = getComputedStyle(el);
      return { color: own.color, parent: getComputedStyle(el.parentElement!).color, fill: own.webkitTextFillColor, image: own.backgroundImage };
    });
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(scheme === 'dark');
      for (const label of labels) {
        const c = await colours(label);
        // The glyphs are painted by the gradient, whose outer stops are the label's own colour.
        expect(c).toMatchObject({ color: c.parent, fill: 'rgba(0, 0, 0, 0)' });
        expect(c.color).not.toBe('rgba(0, 0, 0, 0)');
        expect(c.image).toMatch(/^linear-gradient/);
        // Between two sweeps the label reads as text.
        expect(await inkOf(page, label)).toBeGreaterThan(20);
      }
    }
    await page.emulateMedia({ colorScheme: 'light', reducedMotion: 'reduce' });
    for (const label of labels) {
      const c = await colours(label);
      expect(c).toMatchObject({ color: c.parent, fill: c.parent, image: 'none' });
    }
    await harness.finish(page);
  });
});

describe('tool-call detail window in the browser', () => {
  it('shows a call sent to the open window, its output as text, and follows the update', async () => {
    const page = await harness.open('/pages/tool-call-detail.html', {
      ...kSignedInWindowAnswers,
      matrix_get_tamsi_config: { value: { tovra: { allowedOrganizationIds: [] } } },
      matrix_get_organization_context: { value: { organization: { id: 'org1', name: 'Org' }, role: 'member' } },
      get_tool_call_detail_snapshot: { value: null },
      'plugin:window|is_maximized': { value: false },
    });
    await page.getByText('No tool call selected.').waitFor();
    const send = (payload: object) =>
      page.evaluate((p) => (window as unknown as Record<string, (v: unknown) => void>).__MessengerToolCallDetail_receive__(p), payload);
    const call = { sessionId: 's1', revision: 0, name: 'Bash', status: 'inprogress', input: '{"command":"make"}', output: null, error: null };
    await send(call);
    await page.getByRole('heading', { name: 'Bash' }).waitFor();
    await page.getByText('"command": "make"').waitFor();
    await page.evaluate((p) => window.__E2E__.fire('tool-call-detail:updated', p),
      { ...call, revision: 1, status: 'completed', output: `\x1b[32mbuilt\x1b[0m \x1b]8;;https://evil.example\x1b\\${kScript}` });
    await page.getByText(/<img/).waitFor();
    expect(await page.evaluate(() => document.querySelector('main img, main script'))).toBeNull();
    // Bash output in its terminal colours: the green run is a span of its own, the link is gone.
    const green = page.locator('main .ansi-fg-2');
    expect(await green.textContent()).toBe('built');
    expect(await green.evaluate((el) => getComputedStyle(el).color)).not.toBe(await page.locator('main .ansi').evaluate((el) => getComputedStyle(el).color));
    expect(await page.locator('main').textContent()).not.toContain('evil.example');
    await darkScreenshot(page, 'tool-call-detail');
    await harness.finish(page);
  });
});

describe("an agent's model and effort in the browser", () => {
  it('sets the model and the effort of an agent for this chat from its card', async () => {
    const bot = { sender: kBot, senderDisplayName: 'Helper', isOwn: false };
    const opusHere = { agentType: 'claude', effective: { model: 'opus[1m]', source: 'room' }, user: { model: null }, room: { roomId: kRoomId, model: 'opus[1m]' } };
    const snapshot = {
      items: [timelineMessage(1, { body: 'Can you check the release branch?' }), timelineMessage(2, { ...bot, body: 'The branch is green.' })],
      pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null },
      latestLiveEventId: '$m2',
      gapAfterEventId: null,
    };
    const page = await harness.open(kRoomPath, {
      ...roomsAnswers(3, snapshot),
      // The bridge whose bots the helper is one of.
      matrix_get_tamsi_config: { value: { bridges: [{ id: 'ops-bridge', name: 'Ops', botPrefixes: ['_agent_'] }] } },
      agent_model_settings_get: { value: { agentType: 'claude', effective: { model: 'gpt-5', source: 'botDefault' }, user: { model: null }, room: { roomId: kRoomId, model: null } } },
      agent_models_get: { value: { modelOptions: [{ id: 'gpt-5', runtimeType: 'codex' }, { id: 'opus', runtimeType: 'claude-code' }] } },
      agent_model_setting_set: { value: opusHere },
      agent_effort_settings_get: { value: { user: { effort: 'high' }, room: null, effective: { effort: 'high', source: 'user' } } },
      agent_effort_setting_set: { value: { user: { effort: 'high' }, room: { roomId: kRoomId, effort: 'low' } } },
      // The card looks the helper's picture up: it has none.
      matrix_refresh_user_avatar: { value: null },
    });
    const log = page.getByRole('log');
    await log.getByText('The branch is green.').waitFor();
    await log.getByRole('button', { name: 'Open the card of Helper' }).first().click();
    const card = page.getByRole('dialog', { name: 'Helper' });

    // The model: this chat's own, with the runtime's one-million-token context.
    await card.getByRole('button', { name: 'Model: gpt-5' }).click();
    const model = page.getByRole('dialog', { name: 'Helper model settings' });
    await model.getByRole('combobox', { name: /^This chat/ }).selectOption('opus');
    await model.getByLabel('This chat 1M context').check();
    // What the back end keeps from the write, as the card reads it again.
    await setAnswer(page, 'agent_model_settings_get', { value: opusHere });
    await model.getByRole('button', { name: 'Save' }).click();
    await model.waitFor({ state: 'detached' });
    expect(await callsOf(page, 'agent_model_setting_set')).toEqual([{
      provider: 'ops-bridge', botId: kBot, scope: 'room', roomId: kRoomId, workspaceId: null, model: 'opus[1m]', runtimeType: 'claude-code',
    }]);
    await card.getByRole('button', { name: 'Model: opus[1m]' }).waitFor();

    // The effort: this room's own, over the user's default.
    await card.getByRole('button', { name: 'Effort: High' }).click();
    const effort = page.getByRole('dialog', { name: 'Helper effort settings' });
    await effort.getByText('Now: High · My default').waitFor();
    await effort.getByRole('combobox', { name: /^This room/ }).selectOption('low');
    await effort.getByText('Now: Low · This room').waitFor();
    // What the back end keeps from the write, as the card reads it again after the save.
    await setAnswer(page, 'agent_effort_settings_get', {
      value: { user: { effort: 'high' }, room: { roomId: kRoomId, effort: 'low' }, effective: { effort: 'low', source: 'room' } },
    });
    await effort.getByRole('button', { name: 'Save' }).click();
    await effort.waitFor({ state: 'detached' });
    expect(await callsOf(page, 'agent_effort_setting_set')).toEqual([
      { provider: 'ops-bridge', botId: kBot, scope: 'room', roomId: kRoomId, effort: 'low' },
    ]);
    await card.getByRole('button', { name: 'Effort: Low' }).waitFor();

    // Opened again, the model dialog shows what was saved; the page's checks run with it open.
    await card.getByRole('button', { name: 'Model: opus[1m]' }).click();
    await model.getByText('Now: opus[1m] · Custom').waitFor();
    expect(await model.getByLabel('This chat 1M context').isChecked()).toBe(true);
    await harness.finish(page);
  });
});
