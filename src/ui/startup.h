#pragma once

#include <QString>

#include <functional>

// The start-up speech check: with no working speech engine the cashier is asked whether to go on.
// `ask` shows the question and returns the QMessageBox::StandardButton pressed (tests answer it);
// by default the real message box is shown, buttons 是 / 否. Returns true when start-up may go on.
bool passSpeechCheck(const std::function<int()>& ask = {});

// The question for the speech object's problem (Voice::problem): the cause, named.
QString speechQuestion(const QString& problem);
