import '../styles/global.css';
import { bootstrapPage } from '../bootstrap/bootstrap-page';
import { earlyStartRead, startSessionRestore } from '../data/session';
import { MainWindowRoot } from './app-root';

document.title = 'Tovra';
// The stored session decides the first page: its restore runs while the page starts.
startSessionRestore();
void bootstrapPage(<MainWindowRoot />, { beforeRender: earlyStartRead });
