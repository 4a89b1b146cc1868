// The commands of the window frame, the crash reporter and the text field menu that the API
// object has no method for, and the shell's own facilities (window label, opener, clipboard).
// Like every command they go through the one invoke function of the IPC layer.
import { currentWindowLabel, invokeCommand, openUrlWithSystem, writeClipboardText } from '../lib/ipc';
import { invokeCommand as invokeReported } from './invoke';
import type { CommandName } from './commands';
import type { CommandResultTypes, FrontendCrashReportInput } from './contract.generated';
import type { CommandArgs } from './matrix-api';

export { currentWindowLabel, openUrlWithSystem, writeClipboardText };

/** The clipboard actions of a text field's context menu. */
export type ClipboardAction = 'cut' | 'copy' | 'paste';

/** A command of the contract's typed ones, its argument object and answer of their types. */
const typed = <C extends CommandName>(command: C, args?: CommandArgs<C>) =>
  invokeCommand<CommandResultTypes[C]>(command, args);

export const shellCalls = {
  /** Whether the window stays on top of the others. */
  windowPinState: () => typed('window_pin_state'),
  /** Pins or unpins the window; answers the state it has now. */
  setWindowPin: (pinned: boolean) => typed('set_window_pin', { pinned }),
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

/** A kind of file the picker offers: its name and the extensions it matches, without their dots. */
export interface FileDialogFilter {
  name: string;
  extensions: readonly string[];
}

/** What the shell's file picker takes; a key left out takes the picker's default. */
export interface FileDialogOptions {
  /** Several files may be picked (the answer is then a list). */
  multiple?: boolean;
  /** A folder is picked instead of files. */
  directory?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: readonly FileDialogFilter[];
}

/** The picked path, the picked paths with `multiple`, or null when the user picked nothing. */
export type FileDialogAnswer = string | string[] | null;

/**
 * Shows the shell's file picker over the calling window. The picker is the shell's own command,
 * outside the back end's contract; a shell without it is reported like any unknown command.
 */
export const openFileDialog = (options: FileDialogOptions): Promise<FileDialogAnswer> =>
  invokeReported<FileDialogAnswer>('plugin:dialog|open', { ...options });
