import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';
import { taskDetailPayload } from './task-detail-model';
import { TaskDetailPage } from './task-detail-page';

const kGlobals = payloadGlobals('WexelTaskDetail');

void bootstrapPage(
  <WindowShell titleBar>
    <AuxiliaryPage page="wexel-task-detail" globals={kGlobals} normalize={taskDetailPayload} rereadAtMount>
      {(payload) => <TaskDetailPage payload={payload} />}
    </AuxiliaryPage>
  </WindowShell>,
);
