// The program from its start to its end, as main() runs it: the scratch folders and backups that
// ended programs left are tidied, the devices' library chosen, the windows shown, and once the
// event loop has returned (Quit, the last window closed, or a signal of QuitOnSignals) the
// program's own clean-up runs under an exit deadline of kQuitGrace (exit_deadline.h), so that
// quitting quits whatever a worker does.
#pragma once

namespace nimbara::app {

// The program's exit code. `version` is the one --version and the update check tell.
int runProgram(int argc, char** argv, const char* version);

}  // namespace nimbara::app
