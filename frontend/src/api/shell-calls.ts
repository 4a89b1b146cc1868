// The commands of the window frame, the crash reporter and the text field menu that the API
// object has no method for, and the shell's own facilities (window label, opener, clipboard).
// Like every command they go through the one invoke function of the IPC layer.
import { currentWindowLabel, invokeCommand, openUrlWithSystem, writeClipboardText } from '../lib/ipc';
import type { CommandName } from './commands';
import type { CommandResultTypes } from './contract.generated';

export { currentWindowLabel, openUrlWithSystem, writeClipboardText };

/** The clipboard actions of a text field's context menu. */
export type ClipboardAction = 'cut' | 'copy' | 'paste';

const call = <T>(command: CommandName, args?: Record<string, unknown>) => invokeCommand<T>(command, args);

export const shellCalls = {
  /** Whether the window stays on top of the others. */
  windowPinState: () => call<CommandResultTypes['window_pin_state']>('window_pin_state'),
  /** Pins or unpins the window; answers the state it has now. */
  setWindowPin: (pinned: boolean) => call<CommandResultTypes['set_window_pin']>('set_window_pin', { pinned }),
  /** `syncStatus` is "disconnected" while signed in without a working sync, else null. */
  updateTrayBadge: (count: number, syncStatus: 'disconnected' | null) => call<void>('update_tray_badge', { count, syncStatus }),
  updateDesktopUnread: (count: number) => call<void>('update_desktop_unread', { count }),
  restartApp: () => call<void>('app_restart'),
  openLogDirectory: () => call<void>('app_open_log_directory'),
  logCrash: (report: Record<string, string>) => call<void>('app_log_crash', { report }),
  /** Runs a clipboard action in the focused field; false when the page must run it itself. */
  editClipboard: (action: ClipboardAction) => call<boolean>('edit_clipboard', { action }),
  clipboardHasContent: () => call<boolean>('clipboard_has_content'),
};
