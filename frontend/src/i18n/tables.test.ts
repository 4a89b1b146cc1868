import { describe, expect, it } from 'vitest';
import { KNOWN_ERROR_CODES } from '../api/command-errors';
import { i18n, kNamespaces } from '.';
import { kMessageKeys, kRoomKeys, kWorkspacesKeys, type TableKeys } from './table-keys';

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

const kTables = { message: kMessageKeys, room: kRoomKeys, workspaces: kWorkspacesKeys } as const;
type TableName = keyof typeof kTables;

function segmentsOf(segments: string): string[] {
  return segments.trim().split(/\s+/);
}

function listedKeys(table: TableKeys): string[] {
  return table.flatMap(([parent, segments]) => segmentsOf(segments).map((s) => (parent ? `${parent}.${s}` : s)));
}

/** The keys the three tables keep beyond their lists, by why they are there. */
const kKept: Record<TableName, Record<string, readonly string[]>> = {
  message: {
    'texts the pages give': [
      'toolCall.inProgress', 'toolCall.completed', 'toolCall.failed',
      'preview.title', 'preview.loadingTitle', 'preview.loadingPdf', 'preview.loadingSpreadsheet',
      'preview.loadingDocument', 'preview.noPdfPages', 'agent.tasks.completed', 'agent.toolCall.onlyAssignee',
      'agent.links.openChanges', 'agent.links.openChangesFailed', 'agent.links.openFile', 'agent.links.openFileFailed',
      'diff.noCodeLines', 'preview.pdfPage',
    ],
    'a download that fails for a full disk, or for a key that does not open the file, says why': ['file.failedBecause'],
    'agent content this version cannot read, in place of an empty row': ['agent.unsupported'],
    'messages that cannot be decrypted': ['unableToDecrypt'],
  },
  room: {
    'texts the pages give': [
      'threadJustNow', 'resizeRoomSidePanel', 'bridgeExplorer.title', 'bridgeExplorer.offline',
      'bridgeExplorer.environment', 'bridgeExplorer.defaultEnvironment', 'bridgeExplorer.environmentUnavailable',
    ],
    'sends and edits refused, with the text back in the composer': ['sendFailed', 'sendDiskFull', 'editFailed'],
    'a message that waits for disk space before it is sent': ['sendState.diskFull'],
    'a joined room this device has not stored yet': ['invitation.joinedNotStored'],
    'a schedule\'s history that could not be read': ['schedule.historyFailed'],
    'a pasted picture that could not be read, which would else be lost without a word': ['attachment.pasteFailed'],
    'labels of the pages themselves': ['userCard.open'],
  },
  workspaces: {
    'texts the pages give': ['minutesWindow.logoAlt'],
  },
};

describe('translation tables', () => {
  it('registers the eleven namespaces, the timeline\'s texts among those of messages', () => {
    expect([...kNamespaces].sort()).toEqual(
      ['auth', 'common', 'contacts', 'emoji', 'errors', 'message', 'room', 'rooms', 'tovra', 'wexel', 'workspaces'],
    );
    expect(i18n.hasResourceBundle('en', 'timeline')).toBe(false);
  });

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

  // The tables keep their keys in one order in both languages, the order reviewers read them in.
  it.each([
    ['room', 'userCard', ['message', 'messaging', 'model', 'effort', 'unknown', 'modelSettings', 'effortSettings']],
    ['room', 'userCard.effortSettings', ['open', 'title', 'effective', 'loadFailed', 'saveFailed', 'retry', 'saveChanges', 'saving', 'cancel', 'unsavedChanges', 'noChanges', 'level', 'source', 'user', 'room']],
    ['room', 'userCard.modelSettings.source', ['custom', 'user', 'agent-default', 'bot-default']],
    ['message', 'diff', ['title', 'stats', 'editedFiles', 'review', 'loading', 'loadFailed', 'empty', 'expandAll', 'collapseAll', 'viewFullFile', 'expandFile', 'collapseFile']],
    ['message', '', ['meeting', 'botCard', 'botTag', 'loading', 'loadingEarlier', 'loadEarlierFailed', 'retryLoadEarlier', 'timelineLoadFailed', 'retryTimelineLoad', 'retry', 'empty', 'jumpToLatest', 'redacted', 'edited', 'agentAcknowledged', 'serviceNotification']],
    ['workspaces', 'clientAgents.revoke', ['open', 'title', 'description', 'onlineImpact', 'workspaceImpact_one', 'workspaceImpact_other', 'localImpact', 'cancel', 'confirm', 'revoking', 'failed']],
  ] as const)('%s:%s keeps its keys in table order', (ns, parent, expected) => {
    for (const language of ['en', 'zh-CN']) {
      let tree = i18n.getResourceBundle(language, ns) as Tree;
      for (const segment of parent ? parent.split('.') : []) tree = tree[segment] as Tree;
      // Chinese has one plural form: the keys of a pair it lacks are not asked of it.
      const wanted = language === 'en' ? expected : expected.filter((k) => k in tree);
      const seen = Object.keys(tree).filter((k) => (expected as readonly string[]).includes(k));
      expect(seen, `${language} ${ns}:${parent}`).toEqual(wanted);
    }
  });

  it.each(Object.keys(kTables) as TableName[])('%s holds exactly the listed keys and the kept ones', (ns) => {
    const { en, zh } = tablesOf(ns);
    const listed = listedKeys(kTables[ns]);
    const kept = Object.values(kKept[ns]).flat();
    const allowed = new Set([...listed, ...kept]);
    expect([...en.keys()].filter((key) => !allowed.has(key)), 'English keys beyond the tables').toEqual([]);
    expect([...zh.keys()].filter((key) => !allowed.has(englishKeyOf(key, en) ?? key)), 'Chinese keys beyond the tables').toEqual([]);
    expect([...listed, ...kept].filter((key) => !en.has(key)), 'listed or kept keys without a text').toEqual([]);
  });

  it.each((Object.keys(kTables) as TableName[]).flatMap((ns) => kTables[ns].map(([parent, segments]) => [ns, parent, segments] as const)))(
    '%s:%s keeps the listed keys in table order', (ns, parent, segments) => {
      const expected = segmentsOf(segments);
      for (const language of ['en', 'zh-CN']) {
        let tree = i18n.getResourceBundle(language, ns) as Tree;
        for (const segment of parent ? parent.split('.') : []) tree = tree[segment] as Tree;
        // Chinese has one plural form: the keys of a pair it lacks are not asked of it.
        const wanted = language === 'en' ? expected : expected.filter((k) => k in tree);
        expect(Object.keys(tree).filter((k) => expected.includes(k)), `${language} ${ns}:${parent}`).toEqual(wanted);
      }
    });

  // Keys that name a text of their own: the texts under them live under keys of other names.
  it.each([
    ['room', 'members', 'Members', '成员'],
    ['room', 'userCard.model', 'Model', '模型'],
    ['room', 'userCard.effort', 'Effort', '推理强度'],
    ['room', 'settings.members', 'Members', '成员'],
    ['room', 'userCard.modelSettings.open', 'Model: {{model}}', '模型：{{model}}'],
    ['room', 'userCard.effortSettings.level.xhigh', 'Extra high', '超高'],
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
    ['message', 'empty', 'No messages yet. Say hello.', '还没有消息，打个招呼吧。'],
    ['message', 'reply.empty', 'Message', '消息'],
    ['message', 'file.preview', 'Preview {{filename}}', '预览 {{filename}}'],
    ['message', 'file.download', 'Download {{filename}}', '下载 {{filename}}'],
  ] as const)('%s:%s reads %j and %j', (ns, key, english, chinese) => {
    const { en, zh } = tablesOf(ns);
    expect([en.get(key), zh.get(key)]).toEqual([english, chinese]);
  });

  // The pages' texts under the keys the tables give them.
  it.each([
    ['room', 'schedule.title', 'Schedules · {{room}}', '定时任务 · {{room}}'],
    ['room', 'schedule.payloadMissing', 'Schedule window context is missing.', '缺少定时任务窗口的上下文。'],
    ['room', 'schedule.loading', 'Loading schedule capability', '正在加载定时任务权限'],
    ['room', 'schedule.listLoading', 'Loading schedules', '正在加载定时任务'],
    ['room', 'schedule.listLoadFailed', 'Schedules could not be loaded.', '无法加载定时任务。'],
    ['room', 'schedule.empty', 'No schedules in this Room', '此群聊中没有定时任务'],
    ['room', 'schedule.pending', 'Pending confirmation ({{count}})', '待确认（{{count}}）'],
    ['room', 'schedule.confirming', 'Confirming result', '正在确认结果'],
    ['room', 'schedule.dismissConfirmTitle', 'Dismiss this schedule proposal?', '忽略此定时任务提案？'],
    ['room', 'schedule.dismissCancel', 'Cancel', '取消'],
    ['room', 'schedule.list', 'List', '列表'],
    ['room', 'schedule.calendar', 'Calendar', '日历'],
    ['room', 'schedule.select', 'Select a schedule to view details and execution history.', '选择一个定时任务以查看详情和执行记录。'],
    ['room', 'schedule.historyEmpty', 'No execution history', '暂无执行记录'],
    ['room', 'schedule.verificationStatus.invalid', 'Verification failed', '验证失败'],
    ['room', 'schedule.verificationStatus.unavailable', 'Verification unavailable', '无法验证'],
    ['room', 'schedule.occurrenceStatus.pending', 'Pending', '待执行'],
    ['room', 'schedule.proposalStatus.claimed', 'Confirming result', '正在确认结果'],
    ['room', 'schedule.proposalStatus.expired', 'Proposal expired. Ask the Agent to prepare a new proposal.', '提案已过期。请让 Agent 重新准备提案。'],
    ['room', 'schedule.proposalUnavailable', 'This proposal cannot be verified for the current Room.', '无法在当前群聊中验证此提案。'],
    ['room', 'schedule.proposalAwaitingConfirmation', 'Waiting for {{assignee}} to confirm', '等待 {{assignee}} 确认'],
    ['room', 'bridgeExplorer.tabs.label', 'Open items', '已打开的项目'],
    ['room', 'bridgeExplorer.tabs.pin', 'Double-click to keep {{name}} open', '双击以保持 {{name}} 打开'],
    ['room', 'bridgeExplorer.gitStatus.added', 'Added', '新增'],
    ['room', 'bridgeExplorer.directory.empty', 'This directory is empty', '此目录为空'],
    ['room', 'bridgeExplorer.loadDirectoryFailed', 'Failed to load directory', '加载目录失败'],
    ['room', 'bridgeExplorer.loadFileFailed', 'Failed to load file', '加载文件失败'],
    ['room', 'bridgeExplorer.workspaceInitializationFailed', 'The workspace could not be initialized. Contact an administrator, then try again.', '工作区初始化失败，请联系管理员后重试。'],
    ['room', 'bridgeExplorer.previewFailed', 'Document preview failed.', '文档预览失败。'],
    ['room', 'bridgeExplorer.symlink.pointsTo', 'This symlink points to:', '此符号链接指向：'],
    ['room', 'bridgeExplorer.symlink.open', 'Open file', '打开文件'],
    ['room', 'bridgeExplorer.openingWith', 'Opening...', '正在打开...'],
    ['room', 'bridgeExplorer.discardChanges', 'Discard unsaved changes?', '放弃未保存的更改？'],
    ['room', 'bridgeExplorer.discardChangesAction', 'Discard changes', '放弃更改'],
    ['room', 'bridgeExplorer.upload.title', 'Upload to {{path}}', '上传到 {{path}}'],
    ['room', 'bridgeExplorer.upload.pending', 'Waiting', '等待中'],
    ['room', 'bridgeExplorer.upload.uploading', 'Uploading {{progress}}%', '正在上传 {{progress}}%'],
    ['room', 'bridgeExplorer.upload.tooLarge', 'The file exceeds the upload size limit (maximum {{limit}})', '文件超出上传大小限制（最大 {{limit}}）'],
    ['room', 'bridgeExplorer.settingsError.sessionExpired', 'Your session has expired. Sign in again and retry.', '你的登录已过期，请重新登录后重试。'],
    ['room', 'bridgeExplorer.loadSettingsFailed', 'Failed to load workspace settings', '加载工作区设置失败'],
    ['room', 'bridgeExplorer.openWorkspaceHome', 'Back to workspace home', '返回工作区首页'],
    ['room', 'bridgeExplorer.search.placeholder', 'Search files', '搜索文件'],
    ['room', 'bridgeExplorer.search.truncated', 'Showing the first {{count}} results; narrow your keywords', '仅显示前 {{count}} 个结果，请缩小关键词范围'],
    ['message', 'selection.selectedCount', '{{count}} messages selected', '已选择 {{count}} 条消息'],
    ['message', 'forward.confirm', 'Forward to {{count}}', '转发到 {{count}} 个目标'],
    ['message', 'forward.chooseThreads', 'Choose threads in {{name}}', '选择 {{name}} 中的话题'],
    ['message', 'serviceNotification.openDetails', 'View details', '查看详情'],
    ['message', 'serviceNotification.previewStats', '{{topics}} topics, {{chapters}} discussion chapters, {{decisions}} decisions, {{actions}} action items', '{{topics}} 个议题，{{chapters}} 个讨论章节，{{decisions}} 项决策，{{actions}} 项待办'],
    ['message', 'serviceNotification.minutesNoTranscript', 'This meeting has no transcript content available to generate Minutes.', '该会议没有可用于生成纪要的转写内容。'],
    ['message', 'serviceNotification.goToMeetingRecords', 'Go to meeting records', '前往会议记录'],
    ['message', 'meeting.title', 'Video meeting', '视频会议'],
    ['message', 'meeting.invitees', 'Invited participants', '受邀参会人'],
    ['message', 'workspaceAssistantInvite.sent', 'Invited', '已邀请'],
    ['message', 'actions.messageActions', 'Message actions', '消息操作'],
    ['message', 'preview.empty', 'No media selected.', '未选择媒体。'],
    ['message', 'preview.openContainingFolder', 'Open containing folder', '打开所在文件夹'],
    ['message', 'file.pdfTooLarge', 'PDF preview supports files up to 16 MB. Open this file with a system app.', 'PDF 预览仅支持 16 MB 以内的文件，请使用系统应用打开。'],
    ['workspaces', 'settings.submit', 'Save', '保存'],
    ['workspaces', 'settings.submitting', 'Saving...', '正在保存…'],
    ['workspaces', 'delete.submitting', 'Deleting...', '正在删除…'],
    ['workspaces', 'restore.submitting', 'Restoring...', '正在恢复…'],
    ['workspaces', 'clientAgents.workspaces.create.errors.invalidPath', 'The local path is invalid. Enter a valid directory path.', '本地路径无效。请输入有效的目录路径。'],
    ['workspaces', 'minutesWindow.list.total', '{{count}} listening notes', '共 {{count}} 条听记'],
    ['room', 'dissolve.blockedDescription', 'Other administrators cannot be removed because their power level is at least yours.', '其他管理员的权限等级不低于你，无法将其移除。'],
    ['room', 'dissolve.blockedAdminIntro', 'These administrators cannot be removed: {{names}}', '以下管理员无法移除：{{names}}'],
    ['room', 'dissolve.leaveOnly', 'Leave on my own', '自行退出'],
    ['room', 'dissolve.descriptionMembersOnly', 'This will remove all {{count}} members and delete the group chat. This action cannot be undone.', '这将移除全部 {{count}} 位成员并删除群聊。此操作无法撤销。'],
    ['room', 'dissolve.confirmLabel', 'Type “{{name}}” to confirm', '输入“{{name}}”以确认'],
    ['room', 'dissolve.phaseMembers', 'Removing members ({{completed}}/{{total}})', '正在移除成员（{{completed}}/{{total}}）'],
    ['room', 'dissolve.phaseLeaving', 'Leaving the room…', '正在退出房间…'],
    ['room', 'noActiveThreads', 'No active threads in the last 2 weeks.', '最近 2 周没有活跃的话题。'],
    ['room', 'noMoreActiveThreads', 'No more active threads in the last 2 weeks.', '最近 2 周没有更多活跃的话题。'],
    ['room', 'loadMoreThreads', 'Load more', '加载更多'],
    ['room', 'threadTopic.saveFailed', 'Failed to save thread topic', '保存话题标题失败'],
    ['room', 'reasoning.thoughtForSeconds', 'Thought for {{seconds}} seconds', '思考了 {{seconds}} 秒'],
    ['room', 'process.loading', 'Loading process details', '正在加载过程详情'],
    ['room', 'screenCapture.select', 'Select area', '选择区域'],
    ['room', 'screenCapture.confirm', 'Use screenshot', '使用截图'],
    ['room', 'userCard.modelSettings.title', '{{name}} model settings', '{{name}} 模型设置'],
    ['room', 'userCard.modelSettings.room.inherit', 'Follow my default setting', '跟随我的默认设置'],
    ['room', 'userCard.modelSettings.user.inherit', 'Follow Agent default', '跟随智能体默认'],
    ['room', 'userCard.modelSettings.saveFailed', 'Failed to update the model setting.', '无法更新模型设置。'],
    ['room', 'userCard.modelSettings.oneMillionContextFor', '{{scope}} 1M context', '{{scope}} 1M 上下文'],
    ['room', 'userCard.modelSettings.saveChanges', 'Save', '保存'],
    ['room', 'userCard.modelSettings.effective', 'Now: {{model}}', '当前：{{model}}'],
    ['room', 'userCard.modelSettings.wexelWorkspaceDefaultModel', 'Wexel workspace default', 'Wexel 空间默认配置'],
    ['room', 'userCard.messaging', 'Opening...', '正在打开...'],
    ['room', 'userCard.effortSettings.user.description', 'Used for every new turn with this Agent.', '用于与此智能体的每一轮新对话。'],
    ['room', 'userCard.effortSettings.room.title', 'This room', '此房间'],
    ['room', 'userCard.effortSettings.effective', 'Now: {{level}}', '当前：{{level}}'],
    ['room', 'userCard.effortSettings.saving', 'Saving...', '正在保存...'],
    ['room', 'settings.general', 'General', '通用'],
    ['room', 'settings.nameRequired', 'Room name is required.', '房间名称不能为空。'],
    ['room', 'settings.avatarSaveFailed', 'Failed to save room avatar.', '保存房间头像失败。'],
    ['room', 'settings.joinedMembers', 'Joined ({{count}})', '已加入（{{count}}）'],
    ['room', 'settings.lastAdminSelf', 'The last admin cannot demote themselves.', '最后一位管理员不能降级自己。'],
    ['room', 'settings.finishMemberManagement', 'Done', '完成'],
    ['room', 'settings.removeMemberDescription', 'Remove {{name}} from this room?', '将 {{name}} 移出此房间？'],
    ['room', 'settings.removingMember', 'Removing...', '正在移除...'],
    ['room', 'settings.revokeInvitationFailed', 'Failed to revoke the invitation.', '撤回邀请失败。'],
    ['room', 'settings.agentAutoReply', 'Handle messages without other-user mentions', '处理未提及其他用户的消息'],
    ['room', 'settings.roomMemoryUnavailable', 'No room memory provider is available.', '没有可用的房间记忆提供方。'],
    ['room', 'dissolve.entry', 'Dissolve group chat', '解散群聊'],
    ['workspaces', 'minutesWindow.detail.updatedAt', 'Updated {{time}}', '更新于 {{time}}'],
    ['workspaces', 'minutesWindow.detail.editSpeaker', 'Rename {{name}}', '重命名 {{name}}'],
    ['message', 'diff.empty', 'No diff selected.', '未选择差异。'],
    ['message', 'empty', 'No messages yet. Say hello.', '还没有消息，打个招呼吧。'],
    ['message', 'reply.empty', 'Message', '消息'],
    ['message', 'file.preview', 'Preview {{filename}}', '预览 {{filename}}'],
    ['message', 'file.download', 'Download {{filename}}', '下载 {{filename}}'],
    ['message', 'jumpToLatest', 'Jump to latest', '跳到最新'],
    ['room', 'sendState.sending', 'Sending', '发送中'],
    ['room', 'sendState.retry', 'Retry send', '重新发送'],
    ['room', 'sendState.failed', 'Failed to send', '发送失败'],
    ['common', 'enterForNewlineShortcutMac', 'Press ⌘ + Enter to send message', '按 ⌘ + 回车发送消息'],
    ['common', 'checkForUpdatesDescription', 'Keep Tamsi Messenger up to date.', '保持 Tamsi Messenger 为最新版本。'],
    ['common', 'removeAccountDescription', '{{account}} will be signed out and its local data will be deleted. This cannot be undone.', '将退出 {{account}} 并清除其本地数据。此操作无法撤销。'],
    ['common', 'accountAlreadySavedSwitched', '{{account}} is already saved. Switched to it.', '{{account}} 已在账号列表中，已切换到该账号。'],
    ['common', 'hoursValue', '{{hours}} hours', '{{hours}} 小时'],
    ['emoji', 'search', 'Search emoji', '搜索表情'],
    ['emoji', 'groups.people', 'Smileys & people', '笑脸与人物'],
    ['emoji', 'groups.nature', 'Animals & nature', '动物与自然'],
    ['emoji', 'noResults', 'No matching emoji', '未找到匹配的表情'],
    ['rooms', 'create.openMenu', 'New', '新建'],
    ['rooms', 'create.selectedCount', '{{count}} selected', '已选 {{count}} 人'],
    ['rooms', 'title', 'Chats', '聊天'],
  ] as const)('%s:%s is the page text %j / %j', (ns, key, english, chinese) => {
    const { en, zh } = tablesOf(ns);
    expect([en.get(key), zh.get(key)]).toEqual([english, chinese]);
  });

  it.each([
    ['room', ['schedule.contextMissing', 'schedule.pendingTitle', 'schedule.occurrence.sent', 'schedule.statusClaimed', 'schedule.scheduleStatus.active', 'bridgeExplorer.colName', 'bridgeExplorer.settingsExpired', 'bridgeExplorer.statusWaiting', 'dissolve.progress', 'threadsEmpty', 'threadTopic.failed', 'screenCapture.use', 'schedule.timeInZone', 'userCard.save', 'userCard.effective', 'userCard.modelDialog.chip', 'userCard.effortDialog.levels.low', 'userCard.modelDialog.workspaceDefault.wexel', 'settings.sections.general', 'settings.roomNameRequired', 'settings.memory', 'settings.dissolve', 'userCard.modelDialog.sourceWorkspace', 'reply.label', 'dissolve.failed', 'schedule.mentions', 'schedule.viewSwitch', 'schedule.detailsLabel', 'schedule.previousMonth', 'schedule.nextMonth', 'messageSearch.close', 'messageSearch.results', 'messageSearch.previousMonth', 'messageSearch.nextMonth', 'memberList.loading', 'memberList.more', 'memberList.you', 'threadList', 'closeThreadList', 'threadFilter', 'threadLoadMoreFailed', 'bridgeExplorer.fileTree', 'userCard.modelSettings.source.workspace-default', 'sidePanel', 'schedule.listLabel']],
    ['message', ['selection.selectedCount_one', 'forward.selectedCount_other', 'serviceNotification.importFailed', 'meeting.card.title', 'preview.noViewer', 'file.revealInFolder', 'diff.noDiffSelected', 'diff.unknownFile', 'diff.showMoreLines', 'forward.loadingThreads', 'forward.close', 'preview.sheets', 'agent.stageConclusion', 'reactions.label', 'reactions.toggle', 'emote', 'timelineLabel']],
    ['common', ['enterForNewlineHint', 'progress', 'updateIdle', 'signOutDevice', 'removeAccountBody', 'accountAlreadySaved', 'dingtalkHistoryHours']],
    ['emoji', ['searchLabel', 'noMatch', 'groups.smileys', 'groups.animals']],
    ['rooms', ['newMenu.open', 'create.selectedCount_one', 'create.selectedCount_other', 'splashLoading', 'roomList']],
    ['workspaces', ['settings.save', 'delete.deleting', 'restore.restoring', 'permanentDelete.deleting', 'clientAgents.workspaces.create.errors.invalid', 'minutesWindow.list.total_one', 'minutesWindow.list.total_other', 'minutesWindow.detail.copied', 'minutesWindow.detail.editOwner', 'minutesWindow.detail.saveOwner', 'minutesWindow.detail.copyActionItem', 'minutesWindow.workspacesCurrent', 'meetingPage.minutesRefresh', 'meetingPicker.title', 'clientAgents.workspaces.tunnelMissing']],
  ] as const)('%s holds none of the keys the tables name otherwise', (ns, gone) => {
    const { en, zh } = tablesOf(ns);
    expect(gone.filter((key) => en.has(key) || zh.has(key))).toEqual([]);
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

  // The texts of an agent's token usage, error hints, compactions, code changes and tool calls.
  it.each([
    ['tokenUsage.lastTitle', 'Last turn token usage', '上一轮令牌用量'],
    ['tokenUsage.totalTitle', 'Session total', '会话总计'],
    ['tokenUsage.input', 'Input', '输入'],
    ['tokenUsage.output', 'Output', '输出'],
    ['tokenUsage.contextWindow', 'Context {{percent}}%', '上下文 {{percent}}%'],
    ['agentError.fixed.executionEnvironmentForbidden', "You are not allowed to use this execution environment. Choose another one in the room's workspace settings.", '你无权使用此执行环境，请在房间的工作区设置中选择其他环境。'],
    ['agentError.fixed.executionEnvironmentUnavailable', 'The execution environment is not available. Check that it is running and try again.', '执行环境不可用，请确认其正在运行后重试。'],
    ['agentError.fixed.reauthRequired', 'Your sign-in to the workspace has expired. Sign in again and retry.', '你在工作区的登录已过期，请重新登录后重试。'],
    ['agentError.fixed.accessDenied', 'You do not have access to this Agent. Ask a workspace admin for access.', '你无权使用此智能体，请联系工作区管理员。'],
    ['agentError.fixed.authNotConfigured', "The Agent's sign-in is not set up. Ask a workspace admin to configure it.", '此智能体的登录尚未配置，请联系工作区管理员。'],
    ['agentActivity.compact.started', 'Context compaction started', '上下文压缩已开始'],
    ['agentActivity.compact.failed', 'Context compaction failed', '上下文压缩失败'],
    ['agentActivity.compact.completed', 'Context compaction completed', '上下文压缩已完成'],
    ['diff.title', 'Code changes', '代码变更'],
    ['diff.stats', '{{files}} files, +{{added}} -{{deleted}}', '{{files}} 个文件，+{{added}} -{{deleted}}'],
    ['diff.review', 'Review', '查看'],
    ['diff.loading', 'Loading', '正在加载'],
    ['diff.loadFailed', 'Failed to load diff', '无法加载差异'],
    ['tasks.title', 'Task changes', '任务变更'],
    ['tasks.created', 'Created task', '已创建任务'],
    ['tasks.updated', 'Updated task', '已更新任务'],
    ['tasks.openFailed', 'Failed to open task', '打开任务失败'],
    ['planCard.copy', 'Copy plan', '复制计划'],
    ['planCard.copied', 'Plan copied', '计划已复制'],
    ['exitPlanApproval.approve', 'Implement plan', '执行计划'],
    ['exitPlanApproval.reject', 'Reject', '拒绝'],
    ['exitPlanApproval.approved', 'Approved', '已批准'],
    ['exitPlanApproval.rejected', 'Rejected', '已拒绝'],
    ['toolCall.openDetails', 'Open details for {{name}}', '查看 {{name}} 的详情'],
    ['toolCall.openFailed', 'Failed to open tool call details', '无法打开工具调用详情'],
    ['toolCall.error', 'Error', '错误'],
    ['agentError.fixed.credentialsMissing', 'The Agent has no credentials for this workspace. Ask a workspace admin to add them.', '此智能体缺少该工作区的凭据，请联系工作区管理员添加。'],
  ] as const)('message:%s reads %j and %j', (key, english, chinese) => {
    const { en, zh } = tablesOf('message');
    expect([en.get(key), zh.get(key)]).toEqual([english, chinese]);
  });

  it('keeps no second copy of the token-usage, error, compaction, code-change, task-change, plan and tool-call texts under agent', () => {
    const { en, zh } = tablesOf('message');
    const copies = [...en.keys(), ...zh.keys()].filter((key) =>
      /^agent\.(tokens\.|error\.|compaction\.|diff\.|tasks\.(title|created|updated)$|links\.openTaskFailed$|plan\.|toolCall\.(openDetails|openFailed|error)$)/.test(key));
    expect(copies).toEqual([]);
  });

  it.each([
    ['admin', 'Admin', '管理员'],
    ['moderator', 'Mod', '协管员'],
    ['member', 'Member', '成员'],
  ] as const)('room:settings.roles.%s names the role, with no second copy under memberList', (role, english, chinese) => {
    const { en, zh } = tablesOf('room');
    expect([en.get(`settings.roles.${role}`), zh.get(`settings.roles.${role}`)]).toEqual([english, chinese]);
    expect([en.has(`memberList.roles.${role}`), zh.has(`memberList.roles.${role}`)]).toEqual([false, false]);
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
