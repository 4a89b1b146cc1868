import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { WindowShell } from '../../frame/window-shell';

const kGlobals = { initial: '__MinutesDetailInitialPayload__', receive: '__MinutesDetail_receive__' };

void bootstrapPage(
  <WindowShell>
    <AuxiliaryPage page="minutes-detail" globals={kGlobals}>
      {() => null}
    </AuxiliaryPage>
  </WindowShell>,
  { desktopListeners: false },
);
