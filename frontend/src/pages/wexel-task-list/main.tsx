import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';
import { taskListPayload } from '../../shared/tasks/wexel-task-list-model';
import { TaskListPage } from './task-list-page';

const kGlobals = payloadGlobals('WexelTaskList');

void bootstrapPage(
  <WindowShell titleBar>
    <AuxiliaryPage page="wexel-task-list" globals={kGlobals} normalize={taskListPayload} rereadAtMount>
      {(payload) => <TaskListPage payload={payload} />}
    </AuxiliaryPage>
  </WindowShell>,
);
