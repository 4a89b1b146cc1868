import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { WindowShell } from '../../frame/window-shell';
import { EventSourcePage, eventSourceRequest } from './event-source-page';

const kGlobals = {
  initial: '__MessengerEventSource_initialRequest__',
  receive: '__MessengerEventSource_receive__',
};

void bootstrapPage(
  <WindowShell titleBar>
    <AuxiliaryPage page="event-source" globals={kGlobals} normalize={eventSourceRequest}>
      {(request) => <EventSourcePage request={request} />}
    </AuxiliaryPage>
  </WindowShell>,
);
