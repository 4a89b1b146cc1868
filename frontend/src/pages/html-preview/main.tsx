import '../../styles/global.css';
import { createRoot } from 'react-dom/client';

// A plain document page: no page bootstrap and no frame.
function HtmlPreviewPage() {
  return <div className="aux-page" data-page="html-preview" style={{ height: '100vh' }} />;
}

const container = document.getElementById('root');
if (container) createRoot(container).render(<HtmlPreviewPage />);
