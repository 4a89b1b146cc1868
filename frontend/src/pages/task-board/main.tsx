import '../../styles/global.css';
import { bootstrapPage } from '../../bootstrap/bootstrap-page';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { WindowShell } from '../../frame/window-shell';
import { taskBoardPayload } from '../../shared/tasks/task-board-model';
import { TaskBoardPage } from './task-board-page';

const kGlobals = payloadGlobals('TaskBoard');

void bootstrapPage(
  <WindowShell titleBar>
    <AuxiliaryPage page="task-board" globals={kGlobals} normalize={taskBoardPayload} closeOnEscape={false}>
      {(payload) => <TaskBoardPage payload={payload} />}
    </AuxiliaryPage>
  </WindowShell>,
);
