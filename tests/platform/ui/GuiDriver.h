#pragma once
// Driving windows in GUI tests: waiting on conditions while the event loop runs, and acting on
// a modal dialog from inside its own event loop.
#include <QApplication>
#include <QElapsedTimer>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

#include "platform/sys/Application.h"

namespace uitest {

// Generous bound for anything the event loop has to bring about.
inline constexpr int Patience = 20000;

// Runs the event loop until the condition holds; false when the patience ran out first.
inline bool SpinUntil(const std::function<bool()>& condition, int patienceMs = Patience)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > patienceMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for a while.
inline void Spin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Sends a key press and release to the widget.
inline void PressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
    const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// Types the text as the operator's keys do: one press and release per character, each sent
// where the keyboard's focus is then (the focused control, else `window`), so that the
// application's event filters and the controls' own key handling see it.
inline void TypeKeys(QWidget* window, const QString& text)
{
    for (QChar ch : text) {
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window;
        PressKey(target, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
    }
}

// Calls `action` with the next modal widget once it is shown (the call comes from inside the
// dialog's event loop). A dialog that never comes fails the test.
inline void WhenModal(std::function<void(QWidget*)> action, int patienceMs = Patience)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [clock, poll, action = std::move(action), patienceMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->isVisible()) {
            action(modal);
            *poll = nullptr; // breaks the cycle
            return;
        }
        if (clock->elapsed() > patienceMs) {
            ADD_FAILURE() << "no modal dialog came";
            *poll = nullptr;
            return;
        }
        QTimer::singleShot(5, [poll] {
            if (*poll)
                (*poll)();
        });
    };
    QTimer::singleShot(0, [poll] {
        if (*poll)
            (*poll)();
    });
}

// Presses a key in the next modal dialog.
inline void PressInNextModal(int key)
{
    WhenModal([key](QWidget* dialog) {
        QWidget* target = dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog;
        PressKey(target, key);
    });
}

// Opens the editor of a cell as an operator does (the cell made current) and writes the text into
// it, leaving it open: the text has not reached the cell. Fails the test when no line editor
// opens.
inline void WriteIntoCellEditor(QAbstractItemView* table, const QModelIndex& cell, const QString& text,
    QLineEdit** opened = nullptr)
{
    ASSERT_TRUE(cell.isValid());
    table->setFocus();
    table->setCurrentIndex(cell);
    table->edit(cell);
    // A pick list's editor is typed into through its line.
    QWidget* open = table->indexWidget(cell);
    auto* editor = qobject_cast<QLineEdit*>(open);
    if (editor == nullptr && open != nullptr)
        editor = open->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "no editor at " << cell.row() << "/" << cell.column();
    editor->setFocus();
    editor->setText(text);
    if (opened != nullptr)
        *opened = editor;
}

// Types into a cell of a table as an operator does: the cell made current, its editor opened,
// the text written, Return. Fails the test when no line editor opens.
inline void TypeIntoCell(QAbstractItemView* table, const QModelIndex& cell, const QString& text)
{
    QLineEdit* editor = nullptr;
    WriteIntoCellEditor(table, cell, text, &editor);
    if (editor == nullptr)
        return;
    PressKey(editor, Qt::Key_Return);
    Spin(10);
}

} // namespace uitest

namespace uitest {

// The next wait that processes messages (DelayMs and the like) runs the action once, at its
// start: an operator's click that comes in during that wait. Messages are processed as the
// program does; once the object goes, the hook is `danach`.
class TImWarten {
public:
    explicit TImWarten(std::function<void()> action, platform::TProcessMessagesHook danach = nullptr)
        : FDanach(danach)
    {
        Naechste() = std::move(action);
        platform::SetProcessMessagesHook([] {
            if (const std::function<void()> action = std::exchange(Naechste(), nullptr))
                action();
            QCoreApplication::processEvents();
        });
    }
    ~TImWarten()
    {
        platform::SetProcessMessagesHook(FDanach);
        Naechste() = nullptr;
    }
    TImWarten(const TImWarten&) = delete;
    TImWarten& operator=(const TImWarten&) = delete;

private:
    static std::function<void()>& Naechste()
    {
        static std::function<void()> action;
        return action;
    }
    platform::TProcessMessagesHook FDanach;
};

// The child of `parent` with that object name (the component name); fails the test when there
// is none.
template<typename T> T* Child(const QObject* parent, const char* name)
{
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

} // namespace uitest
