#pragma once

#include <functional>

class InstanceGuard;
class QApplication;

// The program after its application object exists: the speech check, the four long-lived windows,
// the controller's set-up and the event loop. `ask` answers the speech check's question (tests);
// by default the real message box asks. A later start that `guard` reports brings the window the
// cashier needs to the front. Returns the exit status.
int runProgram(QApplication& app, const std::function<int()>& ask = {}, InstanceGuard* guard = nullptr);
