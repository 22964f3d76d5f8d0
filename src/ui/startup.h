#pragma once

#include <functional>

// The start-up speech check: with no speech engine the cashier is asked whether to go on.
// `ask` shows the question and returns the QMessageBox::StandardButton pressed (tests answer it);
// by default the real message box is shown. Returns true when start-up may go on.
bool passSpeechCheck(const std::function<int()>& ask = {});
