// A tool call's status as a dot: a spinning ring while it runs, green once done, red when it failed.
// The spoken names are fixed English texts, the same in every interface language.
import './tool-call-status-dot.css';

export function ToolCallStatusDot({ status }: { status: string }) {
  const label = status === 'inprogress' ? 'Tool call in progress' : status === 'failed' ? 'Tool call failed' : 'Tool call completed';
  const kind = status === 'inprogress' ? 'inprogress' : status === 'completed' ? 'completed' : 'failed';
  return <span role="img" aria-label={label} className={`tool-call-dot tool-call-dot--${kind}`} />;
}
