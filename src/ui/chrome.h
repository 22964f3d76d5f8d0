#pragma once

#include <QString>

class QWidget;

// The text of a style-sheet resource, decoded as UTF-8 up to the first zero byte; empty when the
// resource cannot be read, which leaves the widget unstyled.
QString styleSheetText(const char* resourcePath);

// Sets a window's style sheet from a resource, as the last step of its constructor.
void applyStyleSheet(QWidget* widget, const char* resourcePath);
