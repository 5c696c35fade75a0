#include "fuzz_window.h"

#include "ui_mainform.h"

TFuzzWindow makeFuzzWindow()
{
    auto *widget = new QWidget;
    auto *ui = new Ui::TForm1;
    ui->setupUi(widget);
    return {widget, ui};
}
