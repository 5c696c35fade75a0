#pragma once
// The window's controls from its design on a bare widget. Kept in a file of
// its own: the generated setup is one very long function, compiled here
// without optimisation so the fuzzer builds in reasonable time.

class QWidget;

namespace Ui
{
class TForm1;
}

struct TFuzzWindow {
    QWidget *widget;
    Ui::TForm1 *ui;
};

// Needs a QApplication. Made once and kept for the whole run.
TFuzzWindow makeFuzzWindow();
