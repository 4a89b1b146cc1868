import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { WindowShell } from '../../frame/window-shell';
import { minutesDetailPayload } from './detail-payload';
import { MinutesDetailPage } from './minutes-detail-page';

// The back end names these two globals for this window alone.
const kGlobals = { initial: '__MinutesDetailInitialPayload__', receive: '__MinutesDetail_receive__' };

void bootstrapPage(
  <WindowShell>
    <AuxiliaryPage page="minutes-detail" globals={kGlobals} normalize={minutesDetailPayload}>
      {(payload) => <MinutesDetailPage payload={payload} />}
    </AuxiliaryPage>
  </WindowShell>,
  { desktopListeners: false },
);
