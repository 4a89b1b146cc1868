// A plain document page: no page bootstrap, no frame, no API object. The back end drives it
// through the window globals below.
import './html-preview.css';
import { HtmlPreview, previewPayload } from './html-preview';

type Globals = Record<string, unknown>;
const w = window as unknown as Globals;

// An action is a navigation of a hidden link of this page, which the back end intercepts.
const link = document.createElement('a');
link.hidden = true;
document.body.append(link);
const send = (query: string) => {
  link.href = query;
  link.click();
};

const root = document.getElementById('root');
if (root) {
  const view = new HtmlPreview(root, send, () => w.__MessengerHtmlPreview_actionToken__);
  const initial = previewPayload(w.__MessengerHtmlPreview_initialPayload__);
  if (initial) view.apply(initial);
  else view.unavailable();
  w.__MessengerHtmlPreview_receive__ = (raw: unknown) => {
    const payload = previewPayload(raw);
    if (payload) view.apply(payload);
  };
  w.__MessengerHtmlPreview_refreshFailed__ = (tabId: unknown) => {
    if (typeof tabId === 'number') view.refreshFailed(tabId);
  };
  w.__MessengerHtmlPreview_pin__ = (pinned: unknown) => view.setPinned(pinned === true);
}

