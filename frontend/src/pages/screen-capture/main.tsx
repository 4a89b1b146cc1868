import '../../styles/global.css';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { loadLanguageAndTheme } from '../../bootstrap/bootstrap-page';
import { i18n } from '../../i18n';
import { ScreenCaptureWindow } from './screen-capture-page';

// The capture page mounts without the page bootstrap: only language and theme are loaded.

void loadLanguageAndTheme().then(() => {
  const container = document.getElementById('root');
  if (container) {
    createRoot(container).render(
      <I18nextProvider i18n={i18n}>
        <ScreenCaptureWindow />
      </I18nextProvider>,
    );
  }
});
