import '../../styles/global.css';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { loadLanguageAndTheme } from '../../bootstrap/bootstrap-page';
import { usePagePayload, payloadGlobals } from '../../frame/page-payload';
import { i18n } from '../../i18n';
import { ScreenCapturePage, capturePayload } from './screen-capture-page';

const kGlobals = payloadGlobals('ScreenCapture');

// The capture page mounts without the page bootstrap: only language and theme are loaded. Each
// session opens new windows, so the initial payload is the only one.
function ScreenCaptureRoot() {
  const payload = usePagePayload(kGlobals, capturePayload);
  return payload ? <ScreenCapturePage payload={payload} /> : null;
}

void loadLanguageAndTheme().then(() => {
  const container = document.getElementById('root');
  if (container) {
    createRoot(container).render(
      <I18nextProvider i18n={i18n}>
        <ScreenCaptureRoot />
      </I18nextProvider>,
    );
  }
});
