import { describe, expect, it } from 'vitest';
import { KNOWN_ERROR_CODES } from '../api/command-errors';
import { i18n, kNamespaces } from '.';

type Tree = { [key: string]: string | Tree };

/** Every text of a table by its dotted key. */
function textsOf(tree: Tree, prefix = ''): [string, string][] {
  return Object.entries(tree).flatMap(([key, value]): [string, string][] =>
    typeof value === 'string' ? [[`${prefix}${key}`, value]] : textsOf(value, `${prefix}${key}.`),
  );
}

function tablesOf(ns: string): { en: Map<string, string>; zh: Map<string, string> } {
  return {
    en: new Map(textsOf(i18n.getResourceBundle('en', ns) as Tree)),
    zh: new Map(textsOf(i18n.getResourceBundle('zh-CN', ns) as Tree)),
  };
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
}

function tags(text: string): string[] {
  return [...text.matchAll(/<\/?([\w-]+)>/g)].map((m) => m[0]).sort();
}

/**
 * The English key a Chinese text stands for. Chinese has a single plural form, so an English pair
 * `x_one`/`x_other` may be `x_one`/`x_other`, `x_other` alone or the bare `x` in Chinese.
 */
function englishKeyOf(zhKey: string, en: Map<string, string>): string | undefined {
  if (en.has(zhKey)) return zhKey;
  if (en.has(`${zhKey}_one`) && en.has(`${zhKey}_other`)) return `${zhKey}_other`;
  return undefined;
}

/** The Chinese keys that may carry an English key's text, in the order a lookup tries them. */
function chineseKeysFor(enKey: string): string[] {
  const plural = /^(.*)_(one|other)$/.exec(enKey);
  if (!plural) return [enKey];
  return plural[2] === 'one' ? [enKey, `${plural[1]}_other`, plural[1]] : [enKey, plural[1]];
}

describe('translation tables', () => {
  it.each(kNamespaces)('%s has the same keys in both languages but for Chinese plural forms', (ns) => {
    const { en, zh } = tablesOf(ns);
    const unmatched = [...zh.keys()].filter((key) => englishKeyOf(key, en) === undefined);
    expect(unmatched, 'Chinese keys without an English key').toEqual([]);
    const untranslated = [...en.keys()].filter((key) => !chineseKeysFor(key).some((zhKey) => zh.has(zhKey)));
    expect(untranslated, 'English keys without a Chinese text').toEqual([]);
    const mixed = [...zh.keys()].filter(
      (key) => !en.has(key) && en.has(`${key}_other`) && (zh.has(`${key}_one`) || zh.has(`${key}_other`)),
    );
    expect(mixed, 'plural keys both bare and suffixed in Chinese').toEqual([]);
  });

  it.each(kNamespaces)('%s has non-empty Chinese texts with the placeholders and tags of the English ones', (ns) => {
    const { en, zh } = tablesOf(ns);
    for (const [key, zhText] of zh) {
      const enText = en.get(englishKeyOf(key, en) ?? key) ?? '';
      expect(zhText.trim(), `${ns}:${key}`).not.toBe('');
      expect(placeholders(zhText), `${ns}:${key}`).toEqual(placeholders(enText));
      expect(tags(zhText), `${ns}:${key}`).toEqual(tags(enText));
    }
  });

  it('wraps names in actor and target tags only in the state event texts', () => {
    const misplaced = kNamespaces.flatMap((ns) =>
      [...tablesOf(ns).en].filter(([key, text]) => {
        const found = tags(text).map((tag) => tag.replace(/[</>]/g, ''));
        if (found.length === 0) return false;
        const allowed = ns === 'message' && key.startsWith('stateEvent.');
        return !allowed || found.some((tag) => tag !== 'actor' && tag !== 'target');
      }).map(([key]) => `${ns}:${key}`),
    );
    expect(misplaced).toEqual([]);
  });

  it.each([
    ['en', 1, 'room', 'invite.selectedCount', '1 selected'],
    ['en', 3, 'room', 'invite.selectedCount', '3 selected'],
    ['zh-CN', 1, 'room', 'invite.selectedCount', '已选择 1 个联系人'],
    ['en', 1, 'room', 'replies', '1 reply'],
    ['en', 2, 'room', 'replies', '2 replies'],
    ['zh-CN', 1, 'room', 'replies', '1 条回复'],
    ['en', 1, 'message', 'forward.targetsFailed', 'Could not forward to 1 destination.'],
    ['zh-CN', 1, 'message', 'forward.targetsFailed', '无法转发到 1 个目标。'],
    ['en', 1, 'workspaces', 'clientAgents.workspaceCount', '1 workspace'],
    ['zh-CN', 5, 'workspaces', 'clientAgents.workspaceCount', '5 个工作空间'],
  ] as const)('in %s a count of %i picks the plural form of %s:%s', (language, count, ns, key, expected) => {
    // Plural keys are looked up by their bare name, which the tables' types do not list.
    const t = i18n.getFixedT(language, ns) as unknown as (key: string, options: object) => string;
    expect(t(key, { count })).toBe(expected);
  });

  // Keys that name a text of their own: the texts under them live under keys of other names.
  it.each([
    ['room', 'members', 'Members', '成员'],
    ['room', 'userCard.model', 'Model', '模型'],
    ['room', 'userCard.effort', 'Effort', '推理强度'],
    ['room', 'memberList.list', 'Members', '成员'],
    ['room', 'userCard.modelDialog.chip', 'Model: {{model}}', '模型：{{model}}'],
    ['room', 'userCard.effortDialog.levels.xhigh', 'Extra high', '超高'],
  ] as const)('%s:%s is a text in both languages', (ns, key, english, chinese) => {
    const { en, zh } = tablesOf(ns);
    expect([en.get(key), zh.get(key)]).toEqual([english, chinese]);
  });

  it.each([
    ['wexel', 'title', 'Bots', 'Bots'],
    ['wexel', 'manageBots', 'Manage bots', '管理 Bots'],
    ['tovra', 'title', 'Bots', 'Bots'],
    ['tovra', 'manageBots', 'Manage bots', '管理 Bots'],
    ['message', 'meeting.banner.title', 'Tovra Meeting', 'Tovra Meeting'],
    [
      'message',
      'forward.targetsPartiallySent',
      'Forwarded completely to {{successCount}} destinations; {{failureCount}} failed; {{partialCount}} received only some messages. Partially sent destinations are not selected for retry to avoid duplicates.',
      '已完整转发到 {{successCount}} 个目标；{{failureCount}} 个失败；{{partialCount}} 个只收到部分消息。为避免重复，部分发送的目标不会被选中重试。',
    ],
    [
      'message',
      'forward.targetsPartiallyFailed',
      'Forwarded to {{successCount}} destinations; {{failureCount}} destinations failed.',
      '已转发到 {{successCount}} 个目标；{{failureCount}} 个目标失败。',
    ],
    ['room', 'invitation.failed', 'Failed to update the invitation. Please try again.', '更新邀请失败，请重试。'],
    [
      'workspaces',
      'minutesWindow.recorderSync.manualWifiHint',
      'Open the Wi-Fi menu and join {{ssid}} (password 572940836). The download continues automatically once you are connected, or cancel and try again later.',
      '请打开 Wi-Fi 菜单并连接 {{ssid}}（密码 572940836）。连接后下载会自动继续；也可以取消，稍后再试。',
    ],
  ] as const)('%s:%s reads %j and %j', (ns, key, english, chinese) => {
    const { en, zh } = tablesOf(ns);
    expect([en.get(key), zh.get(key)]).toEqual([english, chinese]);
  });

  // The texts of agents' cards, questions and bot cards, under the keys of their own tables.
  it.each([
    ['card.showDetails', 'Show details', '显示详情'],
    ['card.hideDetails', 'Hide details', '隐藏详情'],
    ['card.imageFailed', 'Image unavailable', '图片不可用'],
    ['card.submit', 'Submit', '提交'],
    ['card.submitting', 'Submitting...', '提交中...'],
    ['card.submitted', 'Submitted', '已提交'],
    ['card.sendFailed', 'Failed to send. You can retry.', '发送失败，可重试。'],
    ['card.other', 'Other', '其他'],
    ['card.otherPlaceholder', 'Type another answer', '输入其他答案'],
    ['card.selectPlaceholder', 'Select an option', '请选择'],
    ['card.copyValue', 'Copy {{value}}', '复制 {{value}}'],
    ['card.resultConfirmed', 'Confirmed', '已确认'],
    ['card.resultRejected', 'Returned', '已退回'],
    ['card.resultSubmitted', 'Submitted', '已提交'],
    ['card.resultOther', 'Processed', '已处理'],
    ['card.assignedTo', 'This card will be handled by {{user}}', '此卡片将由 {{user}} 处理'],
    ['askUser.answeredTitle', 'User answered questions', '用户已回答问题'],
    ['askUser.questionTab', 'Question {{index}}', '问题 {{index}}'],
    ['askUser.continue', 'Continue', '继续'],
    ['askUser.submit', 'Submit', '提交'],
    ['askUser.submitting', 'Submitting...', '提交中...'],
    ['askUser.submitted', 'Submitted', '已提交'],
    ['askUser.answeredBy', 'This question will be answered by {{name}}', '此问题将由 {{name}} 回答'],
    ['askUser.asyncHint', 'The agent will keep working; you can answer when convenient.', '智能体会继续工作，你可以在方便时回答。'],
    ['askUser.other', 'Other', '其他'],
    ['askUser.otherPlaceholder', 'Type another answer', '输入其他答案'],
    ['askUser.selectPlaceholder', 'Select an option', '请选择'],
    ['botCard.sendFailed', 'Could not send the message. Please retry.', '无法发送消息，请重试。'],
    ['botCard.openFailed', 'Could not open the link', '无法打开链接'],
    ['botCard.agentNotInRoom', 'This assistant is not in the room', '该助手不在此房间中'],
  ] as const)('message:%s reads %j and %j', (key, english, chinese) => {
    const { en, zh } = tablesOf('message');
    expect([en.get(key), zh.get(key)]).toEqual([english, chinese]);
  });

  it('keeps no second copy of the card, question and bot-card texts under agent', () => {
    const { en, zh } = tablesOf('message');
    const copies = [...en.keys(), ...zh.keys()].filter((key) => /^agent\.(card|askUser|botCard)\./.test(key));
    expect(copies).toEqual([]);
  });

  it('has an error text for every error code the pages know, and one for the rest', () => {
    const errors = i18n.getResourceBundle('en', 'errors') as Tree;
    const missing = [...KNOWN_ERROR_CODES, 'unknown'].filter((code) => typeof errors[code] !== 'string');
    expect(missing).toEqual([]);
  });

  it('falls back to English for a key missing in Chinese and fills placeholders unescaped', () => {
    i18n.addResource('en', 'common', 'onlyEnglish', 'Only <{{name}}>');
    // The test adds the key, so the tables' types do not know it.
    const t = i18n.getFixedT('zh-CN', 'common') as unknown as (key: string, options: object) => string;
    expect(t('onlyEnglish', { name: 'a&b' })).toBe('Only <a&b>');
  });
});
