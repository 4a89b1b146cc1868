// The commands of the window frame, the crash reporter and the text field menu that the API
// object has no method for, and the shell's own facilities (window label, opener, clipboard).
// Like every command they go through the one invoke function of the IPC layer.
import { currentWindowLabel, invokeCommand, openUrlWithSystem, writeClipboardText } from '../lib/ipc';
import type { CommandName } from './commands';
import type { CommandResultTypes, FrontendCrashReportInput } from './contract.generated';
import type { CommandArgs } from './matrix-api';

export { currentWindowLabel, openUrlWithSystem, writeClipboardText };

/** The clipboard actions of a text field's context menu. */
export type ClipboardAction = 'cut' | 'copy' | 'paste';

const call = <T>(command: CommandName, args?: Record<string, unknown>) => invokeCommand<T>(command, args);
/** A command of the contract's typed ones, its argument object and answer of their types. */
const typed = <C extends CommandName>(command: C, args?: CommandArgs<C>) =>
  invokeCommand<CommandResultTypes[C]>(command, args);

export const shellCalls = {
  /** Whether the window stays on top of the others. */
  windowPinState: () => call<CommandResultTypes['window_pin_state']>('window_pin_state'),
  /** Pins or unpins the window; answers the state it has now. */
  setWindowPin: (pinned: boolean) => call<CommandResultTypes['set_window_pin']>('set_window_pin', { pinned }),
  /** `syncStatus` is "disconnected" while signed in without a working sync, else null. */
  updateTrayBadge: (count: number, syncStatus: 'disconnected' | null) => typed('update_tray_badge', { count, syncStatus }),
  updateDesktopUnread: (count: number) => typed('update_desktop_unread', { count }),
  restartApp: () => typed('app_restart'),
  /** Shows the log folder; answers its path. */
  openLogDirectory: () => typed('app_open_log_directory'),
  logCrash: (report: FrontendCrashReportInput) => typed('app_log_crash', { report }),
  /** Runs a clipboard action in the focused field; false when the page must run it itself. */
  editClipboard: (action: ClipboardAction) => typed('edit_clipboard', { action }),
  clipboardHasContent: () => typed('clipboard_has_content'),
  /** Of `families`, those the system's fonts have, in the order asked. */
  installedFontFamilies: (families: string[]) => typed('app_installed_font_families', { families }),
};
