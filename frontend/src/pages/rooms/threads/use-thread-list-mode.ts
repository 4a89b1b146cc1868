// The thread list mode lives with the page's data, shared by the room page and the settings window.
export { useThreadListMode, type ThreadListMode } from '../../../data/thread-list-mode';
