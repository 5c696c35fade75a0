#include "app/seams.h"

#include <QMessageBox>

namespace kvelto
{

void ModalDialogs::show(QWidget *owner, BoxKind kind, const QString &title, const QString &text)
{
    const QMessageBox::Icon icon = kind == BoxKind::Error ? QMessageBox::Critical
        : kind == BoxKind::Warning                        ? QMessageBox::Warning
                                                          : QMessageBox::Information;
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    box.exec();
}

} // namespace kvelto
