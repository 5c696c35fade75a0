// A panic from outside (a hub's "trigger", the web panel's button): the
// alarm an "Всегда" loop raises, with the same siren and the same columns by
// state, logged with where it came from in place of the loop's line.
#include "app/mainform.h"

void TForm1::raiseOutsideAlarm(const QString &source)
{
    EvLog(QStringLiteral("Тревога извне: ") + source, 0);
    // The alarm's words, as an input's "Вход4 " are: in its message and attributes.
    AlarmText += QStringLiteral("Извне (%1) ").arg(source);
    Anxiety();
    noteChanges();
}
