#pragma once

#include <QString>

// An amount in yuan for the announcement texts: rounded to the fen, trailing zeros and a trailing
// point dropped, never in exponent form (12.5, 100, 0.01, 1234.57, 1500000).
QString formatAmount(double amount);

// The popup notice (rich text) and the spoken sentence for one payment.
QString popupNotice(double amount);
QString spokenSentence(double amount);
