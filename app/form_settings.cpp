// The settings: loaded into the controls at start, saved by the save button
// and, the window position only, at exit.
#include "app/mainform.h"

#include "app/settings_binding.h"
#include "ui_mainform.h"

namespace
{

QString settingsFileName()
{
    return QString::fromLatin1(kvelto::SETTINGS_FILE_NAME);
}

} // namespace

void TForm1::loadSettingsIntoControls()
{
    kvelto::removeSaveLeftovers();
    const kvelto::TLoadResult loaded = kvelto::loadSettings();
    // A short file's bytes stay in the record even though the controls keep
    // their design values: the exit save writes them back.
    settings_ = loaded.record;
    settingsLoad_ = loaded.kind;
    settingsLoadReason_ = QString::fromStdString(loaded.reason);
    if (loaded.ok()) {
        kvelto::settingsToControls(settings_, *ui, *this);
        return;
    }
    const QString text
        = QStringLiteral("Ошибка при открытии файла конфигурации, будут использованы настройки по умолчанию");
    EvLog(text, 5);
    showBox(kvelto::BoxKind::Warning, QStringLiteral("Предупреждение"), text);
}

void TForm1::BitBtn2Click()
{
    EvLog(QStringLiteral("Сохранение настроек по кнопке \"Сохранить настройки\""), 0);
    kvelto::controlsToSettings(*ui, SecurityState, settings_);
    if (writeSettingsFile())
        settingsSaved_ = true;
}

bool TForm1::saveSettingsAtExit()
{
    // The file that did not open at start still holds the user's settings;
    // the record holds nothing loaded and would replace them with empty ones.
    if (!kvelto::exitSaveMayWrite(settingsLoad_, settingsSaved_)) {
        EvLog(QStringLiteral("Настройки не записаны: файл %1 не удалось открыть при запуске (%2)")
                  .arg(settingsFileName(), settingsLoadReason_),
            0);
        return true;
    }
    settings_.FormLeft = pos().x();
    settings_.FormTop = pos().y();
    return writeSettingsFile();
}

bool TForm1::writeSettingsFile()
{
    const kvelto::TSaveResult saved = kvelto::saveSettings(settings_);
    if (saved.ok)
        return true;
    const QString text = QStringLiteral("Не удалось записать настройки в файл %1: %2")
                             .arg(settingsFileName(), QString::fromStdString(saved.reason));
    EvLog(text, 0);
    // Nobody may be there to press OK when a signal closes the window.
    if (!closingBySignal_)
        showBox(kvelto::BoxKind::Error, QStringLiteral("Ошибка"), text);
    return false;
}
