#pragma once

// How the next payment is announced, from how many payments wait behind it. A cashier must hear a
// payment while its customer is still at the till: the full sentence takes espeak-ng's Mandarin
// voice about 5.6 s, so during a rush each payment is said in a short form that keeps its amount,
// one sentence per payment, and a backlog that still grows is spoken a rate step faster.
enum class Form
{
    Full,
    Short,
};

struct Pace
{
    Form form = Form::Full;
    // Rate steps above the cashier's own speaking rate (Voice::hurryStep each).
    int hurrySteps = 0;

    bool operator==(const Pace& other) const { return form == other.form && hurrySteps == other.hurrySteps; }
};

// From this many payments waiting behind the one being said, the short form is said faster. With a
// shop's brand of six characters the short form takes espeak-ng about 3.2 s, longer than the 3 s
// between payments of a rush: from three waiting the lag settled near 10-12 s, from two it stays
// under 10 s (bench/rush).
constexpr int hurryBacklog = 2;

// waiting: payments queued behind the one about to be said (0: it is alone). Negative counts as 0.
Pace pacing(int waiting);
