#include "lib/VXLIB_Eingabe.h"

#include "lib/CPortQtDispatch.h"
#include "lib/vxlib_Logging.h"
#include "platform/ui/QtPromptService.h"
#include "sim/pty/PtyPair.h"
#include "tests/lib/StartupFixture.h"
#include "tests/platform/ui/GuiDriver.h"

#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

using namespace vxlib;
using platform::TPromptKind;

namespace {

// The library's dialogs behind the prompt service, in a started station with debug mode on.
class EingabeTest : public libtest::TStartupTest {
protected:
    void SetUp() override
    {
        WriteSettings("[PROGRAMM]\r\nDebugModus=ja\r\n");
        ASSERT_TRUE(Start());
        for (TPromptKind kind : {TPromptKind::Question, TPromptKind::Warning, TPromptKind::Note, TPromptKind::Input})
            FService.SetHandler(kind, ShowInputDialog);
    }

    // The dialog that comes next, driven by `drive` from inside its event loop.
    void Drive(std::function<void(TFoEingabe&)> drive)
    {
        uitest::WhenModal([drive = std::move(drive)](QWidget* dialog) {
            auto* form = qobject_cast<TFoEingabe*>(dialog);
            ASSERT_NE(form, nullptr);
            drive(*form);
        });
    }

    platform::TQtPromptService FService;
    platform::TPromptServiceScope FScope {FService};
};

TEST_F(EingabeTest, EnterEscapeAndTheCloseBoxAnswerEachDialog)
{
    enum TKey { Enter, Escape, CloseBox };
    struct TCase {
        const char* Dialog;
        TKey Key;
        bool Result;
    };
    const TCase cases[] = {
        {"Frage", Enter, true},
        {"Frage", Escape, false},
        {"Frage", CloseBox, false},
        {"Achtung", Enter, false}, // "no" is the default button
        {"Achtung", Escape, false},
        {"Eingabe", Enter, true},
        {"Eingabe", Escape, false},
        {"Eingabe", CloseBox, false},
    };
    for (const TCase& c : cases) {
        const std::string dialog = c.Dialog;
        Drive([&](TFoEingabe& form) {
            if (dialog == "Eingabe") {
                // The preset text is selected: typing replaces it.
                uitest::Child<QLineEdit>(&form, "StrEdit")->insert(QStringLiteral("4711"));
            }
            if (c.Key == CloseBox)
                form.close();
            else
                uitest::PressKey(form.focusWidget(), c.Key == Enter ? Qt::Key_Return : Qt::Key_Escape);
        });
        bool result;
        std::string text = "0815";
        if (dialog == "Frage")
            result = Frage("Weiter?");
        else if (dialog == "Achtung")
            result = Achtung("Daten des letzten Schusses verwerfen?");
        else
            result = Eingabe("Schuss-ID:", text);
        EXPECT_EQ(result, c.Result) << c.Dialog << " " << c.Key;
        if (dialog == "Eingabe") {
            EXPECT_EQ(text, c.Result ? "4711" : "0815") << c.Key;
        }
        EXPECT_EQ(ActiveInputDialog, nullptr);
    }
}

// A preset longer than a line edit holds by default comes back whole, and one more key extends it.
TEST_F(EingabeTest, AnEntryKeepsALongPresetWhole)
{
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed);
        Drive([&](TFoEingabe& form) {
            auto* edit = uitest::Child<QLineEdit>(&form, "StrEdit");
            if (typed) {
                edit->end(false);
                edit->insert(QStringLiteral("x"));
            }
            uitest::Child<QPushButton>(&form, "OKBtn")->click();
        });
        std::string text = std::string(39999, 'a') + "B";
        ASSERT_TRUE(Eingabe("Bemerkung:", text));
        EXPECT_EQ(text, std::string(39999, 'a') + (typed ? "Bx" : "B"));
    }
}

TEST_F(EingabeTest, TheNoteIgnoresEscapeAndClosesWithWeiter)
{
    bool stillOpen = false;
    Drive([&](TFoEingabe& form) {
        EXPECT_TRUE(uitest::Child<QPushButton>(&form, "ESCBtn")->isHidden());
        EXPECT_EQ(uitest::Child<QPushButton>(&form, "OKBtn")->text(), QStringLiteral("&Weiter"));
        uitest::PressKey(&form, Qt::Key_Escape);
        uitest::Spin(20);
        stillOpen = form.isVisible();
        uitest::PressKey(&form, Qt::Key_Return);
    });
    Hinweis("Bitte Prüfling einlegen");
    EXPECT_TRUE(stillOpen);
}

TEST_F(EingabeTest, PromptsLayoutAndLogLineFollowTheDialogsRules)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct TSeen {
        QString Caption;
        QString Label;
        QRect Frame;
        bool Warning = false;
    } seen;
    auto capture = [&](TFoEingabe& form) {
        seen = {form.windowTitle(), uitest::Child<QLabel>(&form, "Label1")->text(), form.frameGeometry(), !uitest::Child<QLabel>(&form, "Warnschild")->isHidden()};
        uitest::Child<QPushButton>(&form, "ESCBtn")->click();
    };

    Drive(capture);
    std::string text;
    Eingabe("  Zeile 1\r\nZeile 2  ", text, 5000, 10);
    EXPECT_EQ(seen.Caption, QStringLiteral("Eingabe"));
    EXPECT_EQ(seen.Label, QStringLiteral("Zeile 1<BR>Zeile 2")); // trimmed, CR LF as a break
    EXPECT_LE(seen.Frame.right(), screen.right()); // pulled back onto the screen
    EXPECT_EQ(seen.Frame.top(), 10);
    EXPECT_GE(seen.Frame.width(), 476);

    Drive(capture);
    Achtung("  Daten des letzten Schusses verwerfen?");
    EXPECT_EQ(seen.Caption, QStringLiteral("Achtung"));
    EXPECT_EQ(seen.Label, QStringLiteral("&nbsp;&nbsp;Daten des letzten Schusses verwerfen?")); // not trimmed
    EXPECT_TRUE(seen.Warning);

    // A prompt wider than the dialog does not widen a question.
    Drive(capture);
    Frage(std::string(300, 'W'));
    EXPECT_LT(seen.Frame.width(), 600);

    ASSERT_NE(LogFile, nullptr);
    LogFile->Flush();
    const std::string log = platform::Cp1252ToUtf8(testsupport::ReadFileBytes(LogFile->FileName()));
    EXPECT_NE(log.find(";DLG       ;Achtung   Daten des letzten Schusses verwerfen?"), std::string::npos)
        << log;
}

// Asks with the operation of that kind ("Eingabe", "Frage", "Achtung" or "Hinweis").
void Ask(const std::string& kind, const std::string& prompt)
{
    std::string text;
    if (kind == "Eingabe")
        Eingabe(prompt, text, 0, 0);
    else if (kind == "Frage")
        Frage(prompt);
    else if (kind == "Achtung")
        Achtung(prompt);
    else
        Hinweis(prompt);
}

// The widest line of a label as it lays its text out: wider than the label, it is cut.
qreal WidestLine(const QLabel& label)
{
    QTextDocument document;
    document.setDefaultFont(label.font());
    QTextOption wrap;
    wrap.setWrapMode(label.wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    document.setDefaultTextOption(wrap);
    document.setHtml(label.text());
    document.setDocumentMargin(0);
    document.setTextWidth(label.width());
    return document.idealWidth();
}

// What the next dialog shows of its prompt, taken from inside its event loop (which then
// closes it): the prompt may not stand beyond the dialog's edge nor reach its buttons.
struct TPromptSeen {
    QRect Frame;
    QRect Label;
    // The label's height for its whole text, and whether a label that does not wrap is narrower
    // than its text.
    int Needed = 0;
    bool NarrowerThanItsText = false;
    qreal Widest = 0;
    QString Shown;
};

void SeePrompt(TFoEingabe& form, TPromptSeen& seen)
{
    const auto* l = uitest::Child<QLabel>(&form, "Label1");
    seen.Frame = form.frameGeometry();
    seen.Label = l->geometry();
    seen.Needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
    seen.NarrowerThanItsText = !l->wordWrap() && l->width() < l->sizeHint().width();
    seen.Widest = WidestLine(*l);
    seen.Shown = QTextDocumentFragment::fromHtml(l->text()).toPlainText().remove(QChar(0x200B));
    EXPECT_LE(seen.Label.right(), form.width()) << "cut";
    EXPECT_GT(uitest::Child<QPushButton>(&form, "OKBtn")->y(), seen.Label.bottom());
    form.accept();
}

// A note shows the whole of what the operator must read: a line wider than the designed dialog
// widens it, one wider than the screen breaks at its blanks, and a word wider than the screen
// (a long path) at the edge, the text after it on; nothing is cut.
TEST_F(EingabeTest, ANoteShowsItsWholeText)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const std::string pfad = "/home/pruefstand/Daten/LOS4711A/Schuss_0002_K1.csv ist keine reguläre Datei";
    std::string lang;
    for (int i = 0; i < 30; ++i)
        lang += "Auftrag A" + std::to_string(i) + " wurde nicht archiviert ";
    std::string langerPfad = "/mnt/archiv";
    for (int i = 0; i < 20; ++i)
        langerPfad += "/Unterordner" + std::to_string(i);
    for (const std::string& text : {"Nicht gesichert:<BR>" + pfad, "Nicht archiviert:<BR>" + lang,
             "Nicht archiviert:<BR>" + langerPfad + " Auftrag ORD4711"}) {
        SCOPED_TRACE(text);
        TPromptSeen seen;
        Drive([&](TFoEingabe& form) { SeePrompt(form, seen); });
        Hinweis(text);
        EXPECT_FALSE(seen.NarrowerThanItsText) << "cut";
        EXPECT_GT(seen.Frame.width(), 476);
        EXPECT_LE(seen.Frame.width(), screen.width());
        EXPECT_GE(seen.Label.height(), seen.Needed);
        EXPECT_LE(seen.Widest, seen.Label.width()) << "a line is cut";
        EXPECT_EQ(seen.Shown, QTextDocumentFragment::fromHtml(QString::fromStdString(text)).toPlainText());
    }
}

// A question keeps its designed width: a prompt wider than that breaks at its blanks, a long
// path at the edge, so that the operator reads all of what is asked before answering.
TEST_F(EingabeTest, AQuestionShowsItsWholeTextInItsWidth)
{
    std::string pfad = "/home/pruefstand/Reports";
    for (int i = 0; i < 8; ++i)
        pfad += "/Unterordner" + std::to_string(i);
    const std::string text = "Report " + pfad + "/Auftrag.fr3 existiert nicht.<BR>Anlegen ?";
    for (const std::string kind : {"Frage", "Achtung"}) {
        SCOPED_TRACE(kind);
        TPromptSeen seen;
        Drive([&](TFoEingabe& form) { SeePrompt(form, seen); });
        Ask(kind, text);
        EXPECT_LT(seen.Frame.width(), 600);
        EXPECT_LE(seen.Widest, seen.Label.width()) << "a line is cut";
        EXPECT_EQ(seen.Shown, QTextDocumentFragment::fromHtml(QString::fromStdString(text)).toPlainText());
    }
}

// Names, paths and error texts show as written in every dialog: only "<BR>" (any case) and CR LF
// break the line; "<", ">" and "&" elsewhere are text, also where a long path breaks at the edge.
TEST_F(EingabeTest, PromptsShowNamesAndPathsAsWritten)
{
    std::string langerPfad = "/daten/a<b&c";
    for (int i = 0; i < 12; ++i)
        langerPfad += "/Ordner&lt;" + std::to_string(i) + ">";
    const struct {
        std::string Prompt;
        QString Shown;
        QString ShownByEntry = {}; // an entry trims the prompt; empty: as Shown
    } cases[] = {
        {"Setup <Alt><br>wirklich löschen", QStringLiteral("Setup <Alt>\nwirklich löschen")},
        {"Exportordner /daten/a<b/x<BR>enthält bereits einen Export<Br>Ersetzen?",
            QStringLiteral("Exportordner /daten/a<b/x\nenthält bereits einen Export\nErsetzen?")},
        {"a<b", QStringLiteral("a<b")},
        {"Merkmal \"P&amp;T <b>\" steht schon\r\nin der Liste", QStringLiteral("Merkmal \"P&amp;T <b>\" steht schon\nin der Liste")},
        {langerPfad + "<BR>Ersetzen?", QString::fromStdString(langerPfad) + QStringLiteral("\nErsetzen?")},
        {"Setup 'A  B' wirklich löschen?", QStringLiteral("Setup 'A  B' wirklich löschen?")},
        {"  Los 7<BR>   Halle   3\r\n Ende", QStringLiteral("  Los 7\n   Halle   3\n Ende"),
            QStringLiteral("Los 7\n   Halle   3\n Ende")},
    };
    for (const auto& c : cases)
        for (const std::string kind : {"Eingabe", "Frage", "Achtung", "Hinweis"}) {
            SCOPED_TRACE(kind + ": " + c.Prompt);
            QString shown;
            Drive([&](TFoEingabe& form) {
                shown = QTextDocumentFragment::fromHtml(uitest::Child<QLabel>(&form, "Label1")->text())
                            .toPlainText()
                            .remove(QChar(0x200B))
                            .replace(QChar::LineSeparator, QLatin1Char('\n'));
                form.accept();
            });
            Ask(kind, c.Prompt);
            EXPECT_EQ(shown, kind == "Eingabe" && !c.ShownByEntry.isEmpty() ? c.ShownByEntry : c.Shown);
        }
}

// However long the prompt, every dialog stays wholly on the screen with its heading and its
// buttons: a prompt higher than the screen holds scrolls, and scrolling reaches all of it.
// Notes and entries widen up to the screen and no further.
TEST_F(EingabeTest, APromptHigherThanTheScreenScrolls)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    std::string liste = "Nicht archiviert:";
    for (int i = 1; i <= 100; ++i)
        liste += "<BR>Auftrag ORD" + std::to_string(1000 + i) + " wurde nicht archiviert: Schuss_0002_K1.csv ist keine reguläre Datei";
    std::string breit = "Auftragsnummer für";
    for (int i = 0; i < 40; ++i)
        breit += " Los" + std::to_string(i);
    const std::pair<const char*, std::string> cases[] = {
        {"Hinweis", liste}, {"Frage", liste}, {"Achtung", liste}, {"Eingabe", liste}, {"Eingabe", breit}};
    for (const auto& [kind, prompt] : cases) {
        SCOPED_TRACE(std::string(kind) + " " + prompt.substr(0, 30));
        const bool hoch = prompt == liste;
        Drive([&, &kind = kind](TFoEingabe& form) {
            EXPECT_TRUE(screen.contains(form.frameGeometry())) << form.frameGeometry().y();
            const auto* l = uitest::Child<QLabel>(&form, "Label1");
            auto* box = form.findChild<QScrollArea*>();
            EXPECT_EQ(box != nullptr, hoch);
            const QWidget* shown = box != nullptr ? static_cast<const QWidget*>(box) : l;
            EXPECT_TRUE(form.rect().contains(shown->geometry()));
            EXPECT_EQ(l->height(), l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height());
            if (box != nullptr) {
                // The bar reaches the prompt's last line, and stands on the dialog.
                EXPECT_EQ(box->verticalScrollBar()->maximum(), l->height() - box->viewport()->height());
                EXPECT_GT(box->verticalScrollBar()->maximum(), 0);
                EXPECT_LE(box->geometry().right(), form.width());
            }
            if (std::string(kind) == "Hinweis" || std::string(kind) == "Eingabe") {
                EXPECT_LE(WidestLine(*l), l->width()) << "a line is cut";
            }
            for (const char* name : {"ESCBtn", "OKBtn", "StrEdit"}) {
                const QWidget* control = uitest::Child<QWidget>(&form, name);
                if (control->isHidden())
                    continue;
                EXPECT_GT(control->y(), shown->geometry().bottom()) << name;
                EXPECT_TRUE(form.rect().contains(control->geometry())) << name;
            }
            form.reject();
        });
        Ask(kind, prompt);
    }
}

// However long the prompt, the buttons stand below it and below the text field, inside the
// dialog.
TEST_F(EingabeTest, ButtonsStayBelowALongPrompt)
{
    for (int lines : {1, 8, 14}) {
        std::string prompt = "Zeile 1";
        for (int i = 2; i <= lines; ++i)
            prompt += "<BR>Zeile " + std::to_string(i);
        for (const char* kind : {"Eingabe", "Frage", "Achtung", "Hinweis"}) {
            SCOPED_TRACE(std::string(kind) + ", " + std::to_string(lines) + " lines");
            Drive([&](TFoEingabe& form) {
                const QWidget* edit = uitest::Child<QLineEdit>(&form, "StrEdit");
                const QRect label = uitest::Child<QLabel>(&form, "Label1")->geometry();
                const int content = edit->isHidden() ? label.bottom() : std::max(label.bottom(), edit->geometry().bottom());
                for (const char* name : {"ESCBtn", "OKBtn"}) {
                    const QPushButton* button = uitest::Child<QPushButton>(&form, name);
                    if (button->isHidden())
                        continue;
                    EXPECT_GT(button->y(), content) << name;
                    EXPECT_LE(button->geometry().bottom(), form.height()) << name;
                }
                form.reject();
            });
            Ask(kind, prompt);
        }
    }
}

TEST_F(EingabeTest, BarcodeScansConfirmTheEntryAndKeepWhatFollows)
{
    TQtComDispatcher dispatcher;
    TComDispatcherScope dispatch(dispatcher);
    sim::TPtyPair pair;
    std::string rest;
    Drive([&](TFoEingabe& form) {
        pair.Write("AB");
        ASSERT_TRUE(uitest::SpinUntil([&] { return form.BarcodeBuffer == "AB"; }));
        pair.Write("C\r\nX");
        // Half a second after the scan the dialog confirms itself.
        ASSERT_TRUE(uitest::SpinUntil([&] { return uitest::Child<QLineEdit>(&form, "StrEdit")->text() == QStringLiteral("ABC"); }));
        rest = form.BarcodeBuffer;
    });
    std::string text;
    EXPECT_TRUE(Eingabe("Barcode scannen", text, 0, 0, pair.SlavePath()));
    EXPECT_EQ(text, "ABC");
    EXPECT_EQ(rest, "X");
}

} // namespace
