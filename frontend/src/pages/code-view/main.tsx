import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';
import { CodeViewPage } from './code-view-page';
import { codeViewPayload } from './diff-model';

const kGlobals = payloadGlobals('CodeView');

void bootstrapPage(
  <WindowShell titleBar>
    <AuxiliaryPage page="code-view" globals={kGlobals} normalize={codeViewPayload}>
      {(payload) => <CodeViewPage payload={payload} />}
    </AuxiliaryPage>
  </WindowShell>,
);
