import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';
import { mediaPreview } from './media-preview-model';
import { MediaPreviewPage } from './media-preview-page';

const kGlobals = payloadGlobals('MediaPreview');

void bootstrapPage(
  <WindowShell titleBar>
    <AuxiliaryPage page="media-preview" globals={kGlobals} normalize={mediaPreview}>
      {(preview) => <MediaPreviewPage preview={preview} />}
    </AuxiliaryPage>
  </WindowShell>,
);
