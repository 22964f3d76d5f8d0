#pragma once

#include <QByteArray>

// Reads a whole file (":/" resource paths included); empty when it cannot be opened.
QByteArray loadTextFile(const QByteArray& path);
