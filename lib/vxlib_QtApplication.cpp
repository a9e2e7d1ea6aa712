/*
 * Installs two things on the running application: an event filter that hands the settings'
 * tool-tip time to each control about to show its tool-tip, and a translator with Qt's German
 * texts. Both objects are children of qApp and are held by guarded pointers. A second
 * ApplyHintDuration therefore does nothing, and a second successful load replaces the first
 * translator.
 */
#include "lib/vxlib_QtApplication.h"

#include "lib/VXLIB_INI.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

namespace vxlib {

namespace {

// Gives a control the settings' tool-tip time just before it shows its tool-tip.
class THintDuration : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The value 2500 keeps Qt's own time. A negative toolTipDuration means the control has no
        // time of its own, so a time the control set itself is never overwritten.
        if (event->type() == QEvent::ToolTip && HintDuration != 2500)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->toolTipDuration() < 0)
                widget->setToolTipDuration(HintDuration);
        // False lets the tool-tip event go on to the control, which then shows it with the
        // duration just set.
        return false;
    }
};

QPointer<THintDuration> hintDuration;
QPointer<QTranslator> translator;

} // namespace

void ApplyHintDuration()
{
    if (hintDuration || qApp == nullptr)
        return;
    hintDuration = new THintDuration(qApp);
    qApp->installEventFilter(hintDuration);
}

bool LoadQtTranslations(const std::string& folder)
{
    if (qApp == nullptr)
        return false;
    const QString from
        = folder.empty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : QString::fromStdString(folder);
    auto* loaded = new QTranslator(qApp);
    if (!loaded->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"), from)) {
        delete loaded;
        return false;
    }
    // The old translator is removed only after the new one has loaded. A failed load therefore
    // leaves the translations already installed in place.
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    translator = loaded;
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace vxlib
