/*
 * Pops up one on-screen keyboard panel for a dialog's control, built from a layout file whose
 * lines are rows of blank-separated key names. PopUp closes any open panel, builds a new TFoKb,
 * sizes it from the settings store or its own size hint, and places it with KeyboardPlace. Every
 * key button and every matching typed key goes through PressKey. PressKey edits a line-edit
 * control, or clicks the form's OKBtn or ESCBtn and then deletes the panel.
 */
#include "lib/vxlib_keyboard.h"

#include "lib/VXLIB_INI.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Paths.h"
#include "platform/ui/QtText.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vxlib {

using platform::ToQString;

namespace {

// The one open panel; the QPointer turns null when the panel deletes itself, so HideKeyboard
// cannot delete it twice.
QPointer<TFoKb> Keyboard;

void PopUp(QWidget* control, int x, int y, const std::string& layout, bool alternate)
{
    if (!KeyboardEnabled || layout.empty() || control == nullptr)
        return;
    // Only one panel exists at a time, so the previous one goes before the new one is made.
    HideKeyboard();
    const std::string file = ResourcePath + "/" + layout;
    auto* keyboard = new TFoKb(control, file, control->window());
    Keyboard = keyboard;
    const QSize panel = keyboard->sizeHint();
    // "<layout>.breite" and "<layout>.hoehe" in section KeyboardLayouts override the panel's own
    // size hint.
    const int width = IniReadInteger("KeyboardLayouts", layout + ".breite", panel.width());
    const int height = IniReadInteger("KeyboardLayouts", layout + ".hoehe", panel.height());
    keyboard->resize(width, height);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, placement assumes 1024x768.
    const QSize screenSize = screen != nullptr ? screen->geometry().size() : QSize(1024, 768);
    keyboard->move(KeyboardPlace(screenSize, keyboard->size(), x, y, control->height(), alternate));
    keyboard->SetHint({});
    keyboard->show();
}

} // namespace

QPoint KeyboardPlace(QSize screen, QSize keyboard, int x, int y, int controlHeight, bool alternate)
{
    if (alternate) {
        // The alternate panel only flips above y when it would pass the bottom; x is kept and
        // nothing is clamped.
        y = screen.height() < y + keyboard.height() + 2 ? y - (keyboard.height() + 2) : y + 2;
        return {x, y};
    }
    // Going above also clears the control's height. Example: screen 1024x768, panel 400x300,
    // x=800, y=600, control 20: 600+302>768, so y=600-322=278 and x=1024-400=624.
    y = screen.height() < y + keyboard.height() + 2 ? y - (keyboard.height() + controlHeight + 2) : y + 2;
    if (screen.width() < x + keyboard.width())
        x = screen.width() - keyboard.width();
    return {x, std::max(0, y)};
}

void ShowKeyboard(QWidget* control, int x, int y)
{
    PopUp(control, x, y, KeyboardLayout, false);
}

void ShowAlternateKeyboard(QWidget* control, int x, int y)
{
    PopUp(control, x, y, AlternateKeyboardLayout, true);
}

void HideKeyboard()
{
    if (KeyboardEnabled && Keyboard != nullptr)
        delete Keyboard.data();
}

// ---------------------------------------------------------------------------------------------
// TFoKb

TFoKb::TFoKb(QWidget* control, const std::string& layoutFile, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , FControl(control)
{
    setObjectName(QStringLiteral("FoKb"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A missing layout file throws before any widget is built.
    const std::optional<std::string> found = platform::FindPathIgnoreCase(layoutFile);
    if (!found)
        throw platform::Exception("File " + layoutFile + " not found!");
    platform::TStringList lines;
    lines.LoadFromFile(*found);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("Hinweis"));
    hint->setFrameShape(QFrame::Box);
    QFont bold = hint->font();
    bold.setBold(true);
    hint->setFont(bold);
    FHint = hint;
    layout->addWidget(hint);
    FPanel = new QWidget(this);
    FPanel->setObjectName(QStringLiteral("KB"));
    auto* keys = new QGridLayout(FPanel);
    keys->setSpacing(2);
    for (int row = 0; row < lines.Count(); ++row) {
        const QStringList names = ToQString(lines[row]).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int column = 0; column < names.size(); ++column) {
            const QString key = names[column];
            // A braced name is shown without its first and last character ("{BS}" shows "BS"), but
            // the button still sends the full name.
            auto* button = new QPushButton(key.startsWith(QLatin1Char('{')) ? key.mid(1, key.size() - 2) : key, FPanel);
            button->setFocusPolicy(Qt::NoFocus);
            button->setCursor(Qt::PointingHandCursor);
            connect(button, &QPushButton::clicked, this, [this, key] { PressKey(key); });
            keys->addWidget(button, row, column);
            // Key names are kept in row order so that keyPressEvent can match typed characters
            // against them.
            FKeys.push_back(key);
        }
    }
    layout->addWidget(FPanel);
}

void TFoKb::SetHint(const std::string& text)
{
    const std::string trimmed = platform::Trim(text);
    auto* hint = static_cast<QLabel*>(FHint);
    hint->setVisible(!trimmed.empty());
    // The leading blank keeps the text off the label's frame.
    hint->setText(trimmed.empty() ? QString() : QStringLiteral(" ") + ToQString(trimmed));
}

void TFoKb::ClickFormButton(const char* name)
{
    if (FControl == nullptr)
        return;
    // The button is looked up by object name in the control's window; when there is none, nothing
    // is clicked.
    if (auto* button = FControl->window()->findChild<QPushButton*>(QString::fromLatin1(name)))
        button->click();
}

void TFoKb::PressKey(const QString& key)
{
    // For a control that is not a QLineEdit, only ENTER and ESC have any effect.
    auto* edit = qobject_cast<QLineEdit*>(FControl);
    if (key == QLatin1String("{ENTER}")) {
        ClickFormButton("OKBtn");
        hide();
        // deleteLater, because the panel is still inside its own button's clicked signal.
        deleteLater();
        return;
    }
    if (key == QLatin1String("{ESC}")) {
        ClickFormButton("ESCBtn");
        if (edit != nullptr)
            edit->clear();
        hide();
        deleteLater();
        return;
    }
    if (edit == nullptr)
        return;
    if (key == QLatin1String("{BS}")) {
        QString text = edit->text();
        text.chop(1);
        edit->setText(text);
        // Keeps the cursor at the end after the last character is dropped.
        edit->end(false);
        return;
    }
    edit->insert(key == QLatin1String("{SPACE}") ? QStringLiteral(" ") : key);
}

void TFoKb::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
        PressKey(QStringLiteral("{BS}"));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        PressKey(QStringLiteral("{ENTER}"));
        return;
    case Qt::Key_Escape:
        PressKey(QStringLiteral("{ESC}"));
        return;
    default:
        break;
    }
    // Typed characters press the key of the panel that produces them, upper-cased.
    const QString typed = event->text().toUpper();
    for (const QString& key : FKeys)
        if (!typed.isEmpty() && key.compare(typed, Qt::CaseInsensitive) == 0) {
            PressKey(key);
            return;
        }
    QWidget::keyPressEvent(event);
}

} // namespace vxlib
