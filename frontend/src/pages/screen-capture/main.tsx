import '../../styles/global.css';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { loadLanguageAndTheme } from '../../bootstrap/bootstrap-page';
import { usePagePayload, payloadGlobals } from '../../frame/page-payload';
import { objectPayload } from '../../frame/auxiliary-page';
import { i18n } from '../../i18n';

const kGlobals = payloadGlobals('ScreenCapture');

// The capture page mounts without the page bootstrap: only language and theme are loaded.
function ScreenCapturePage() {
  usePagePayload(kGlobals, objectPayload);
  return <div className="aux-page" data-page="screen-capture" style={{ height: '100vh' }} />;
}

void loadLanguageAndTheme().then(() => {
  const container = document.getElementById('root');
  if (container) {
    createRoot(container).render(
      <I18nextProvider i18n={i18n}>
        <ScreenCapturePage />
      </I18nextProvider>,
    );
  }
});
